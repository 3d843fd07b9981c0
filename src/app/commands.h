#pragma once

// The page commands that pages call through the invoke channel.

#include "shell/app.h"

namespace trov {

// Answers true when the command is one of the shell's page commands; the call is then answered,
// at once or later.
bool dispatch_page_command(shell::App&, shell::Window&, const shell::InvokeRequest&, shell::Responder);

} // namespace trov
