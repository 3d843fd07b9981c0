/*
 * Locates the folder of the program's modules and opens each module once, answering the address of
 * a named entry point. module_folder picks the build's module folder or the installed one from
 * where the running program lies. module_entry keeps every outcome, address or error, in one table
 * guarded by one mutex.
 */
#include "base/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace trov {

namespace {

// Where the build puts the modules, and where an installed program finds them from its own
// folder; both set by the build.
constexpr const char* build_folder = TROV_BUILD_DIR;
constexpr const char* build_module_folder = TROV_BUILD_MODULE_DIR;
constexpr const char* installed_libdir_from_bindir = TROV_LIBDIR_FROM_BINDIR;

bool lies_within(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // Compares whole path components, so /a/b contains /a/b/c but not /a/bc. A file path shorter
    // than the folder also leaves the folder unmatched and fails.
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return end == folder.end();
}

} // namespace

Result<std::filesystem::path> module_folder()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error("the program's own file is unknown: " + error.message());
    // If the build folder cannot be resolved, the error is dropped and the installed layout is
    // used.
    std::filesystem::path build = std::filesystem::weakly_canonical(build_folder, error);
    if (!error && lies_within(program, build))
        return std::filesystem::path(build_module_folder);
    return (program.parent_path() / installed_libdir_from_bindir / program.filename()).lexically_normal();
}

Result<void*> module_entry(std::string_view name, const char* symbol)
{
    static std::mutex mutex;
    static std::map<std::string, Result<void*>, std::less<>> opened;
    // Joining name and symbol with a newline gives one cache key per pair.
    std::string key = std::string(name) + '\n' + symbol;
    // The lock stays held while the module is opened, so two threads asking for the same pair open
    // it only once.
    std::lock_guard lock(mutex);
    if (auto found = opened.find(key); found != opened.end())
        return found->second;

    auto open = [&]() -> Result<void*> {
        auto folder = module_folder();
        if (!folder.ok())
            return folder.error();
        std::filesystem::path file = *folder / name;
        // Never closed: a module's types and callbacks stay registered with the toolkit.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            return make_error("the module " + file.string() + " could not be loaded: " + (reason ? reason : "unknown error"));
        }
        void* entry = dlsym(handle, symbol);
        if (!entry)
            return make_error("the module " + file.string() + " has no entry point " + symbol);
        return entry;
    };
    return opened.emplace(std::move(key), open()).first->second;
}

} // namespace trov
