#pragma once

// The `download_file` page command: runs the download on a worker thread of its own and answers
// the page when it ends.

#include "shell/app.h"

#include <chrono>
#include <memory>

namespace trov {

void start_download(shell::App&, const std::shared_ptr<shell::Window>& caller, const shell::InvokeRequest&, shell::Responder);

// Waits at most `limit` for the downloads' workers to end, those of an application that has
// ended included; answers whether none is left. A quit stops every download, so their workers end
// soon after it; the process waits for them before it exits, so that none is cut off midway
// through what the exit tears down.
bool wait_for_download_workers(std::chrono::milliseconds limit);

} // namespace trov
