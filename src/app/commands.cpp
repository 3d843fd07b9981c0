#include "app/commands.h"

namespace trov {

bool dispatch_page_command(shell::App&, shell::Window&, const shell::InvokeRequest&, shell::Responder)
{
    return false;
}

} // namespace trov
