#pragma once

// The program's own modules: shared objects of this build holding the code of features whose
// libraries the first page does not need (the tray, global shortcuts and notifications; passkey
// keys; the HTTP transfers of downloads). A feature opens its module when it is first used, so starting the program maps none of
// those libraries.
//
// Installed, the modules of a program named N live in `<libdir>/N/`, found from the program's
// own place as `<bindir>/N`, whatever the prefix. A program that lies in its build folder takes
// them from that build's module folder instead, so every program and test of a build uses the
// modules of the same build.

#include "base/result.h"

#include <filesystem>
#include <string_view>

// The text of a symbol given by a macro, for naming a module's entry point in one place.
#define TROV_SYMBOL_TEXT(symbol) TROV_SYMBOL_TEXT_OF(symbol)
#define TROV_SYMBOL_TEXT_OF(symbol) #symbol

namespace trov {

// The folder this program takes its modules from.
Result<std::filesystem::path> module_folder();

// Opens the module file `name` ("desktop.so") of the module folder once and answers the address
// of its entry point `symbol`. Later calls answer the same address, or the same error: a module
// that failed to open is not tried again. Safe from any thread.
Result<void*> module_entry(std::string_view name, const char* symbol);

// The entry point of a module as a function of the type given.
template<typename Function>
Result<Function*> module_function(std::string_view name, const char* symbol)
{
    auto entry = module_entry(name, symbol);
    if (!entry.ok())
        return entry.error();
    return reinterpret_cast<Function*>(*entry);
}

} // namespace trov
