#pragma once

// The whole start-up on the in-memory platform with the desktop services of the real program.

#include "app/desktop_services.h"
#include "support/app_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace trov::testing {

class DesktopFixture : public AppFixture {
public:
    DesktopFixture()
    {
        environment["LANG"] = "en_US.UTF-8";
        options.services = desktop_services(options.getenv);
    }

    FakeDesktop& desktop() { return platform().fake_desktop; }
};

// How often a fake window recorded this action.
inline size_t count(const std::vector<std::string>& actions, const std::string& name)
{
    return size_t(std::count(actions.begin(), actions.end(), name));
}

} // namespace trov::testing
