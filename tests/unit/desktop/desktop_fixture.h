#pragma once

// The whole start-up on the in-memory platform with the desktop services of the real program.

#include "app/desktop_services.h"
#include "support/app_fixture.h"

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

} // namespace trov::testing
