#pragma once

// The `download_file` page command: runs the download on a worker thread of its own and answers
// the page when it ends.

#include "shell/app.h"

#include <memory>

namespace trov {

void start_download(shell::App&, const std::shared_ptr<shell::Window>& caller, const shell::InvokeRequest&, shell::Responder);

} // namespace trov
