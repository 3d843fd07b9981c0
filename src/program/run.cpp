#include "program/run.h"

#include "app/desktop_services.h"
#include "app/downloads/download_command.h"
#include "app/run.h"
#include "program/relaunch.h"
#include "shell/gtk/gtk_platform.h"

#include <cstdio>
#include <cstdlib>

namespace trov {

[[noreturn]] void run()
{
    run(embedded_package());
}

[[noreturn]] void run(const Package& package)
{
    shell::gtk::GtkPlatform platform;
    RunOptions options;
    options.getenv = process_environment;
    options.services = desktop_services(options.getenv);
    int status = run_app(platform, package, std::move(options));
    // The quit stopped the downloads in flight; their workers end within a moment, and the exit
    // then tears down nothing that one of them is still using.
    (void)wait_for_download_workers(std::chrono::seconds(3));
    if (platform.restart_requested()) {
        if (Status started = start_program_again(); !started.ok())
            std::fprintf(stderr, "[Trov] Failed to restart: %s\n", started.error().message.c_str());
    }
    std::exit(status);
}

} // namespace trov
