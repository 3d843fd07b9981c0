#pragma once

// The engine's content filters: lists of rules in the engine's content-blocker format (a JSON
// array of {"trigger", "action"}), compiled by the engine and applied to every web view of the
// shell's windows. Each list has a name; lists apply side by side, each deciding on its own.

#include "base/result.h"

#include <functional>
#include <string>

namespace trov::shell {

class ContentFilters {
public:
    virtual ~ContentFilters() = default;
    // Compiles the list and applies it under `name` to every web view of the shell's windows,
    // now and later, in place of an earlier list of that name. `done` runs once the list is in
    // force, or with the engine's reason when it refused the list (the earlier one then stays).
    virtual void apply(const std::string& name, const std::string& rules, std::function<void(Status)> done) = 0;
    // Takes the list of that name off every web view.
    virtual void remove(const std::string& name) = 0;
};

} // namespace trov::shell
