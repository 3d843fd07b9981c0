#include "program/run.h"

#include "app/desktop_services.h"
#include "app/run.h"
#include "shell/gtk/gtk_platform.h"

#include <cstdlib>

namespace trov {

[[noreturn]] void run()
{
    shell::gtk::GtkPlatform platform;
    RunOptions options;
    options.getenv = process_environment;
    options.services = desktop_services(options.getenv);
    std::exit(run_app(platform, embedded_package(), std::move(options)));
}

} // namespace trov
