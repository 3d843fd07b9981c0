#pragma once

// Downloads that the web view starts itself land in the download folder under a free name, and
// their end shows a toast in the page.

#include "shell/app.h"

namespace trov {

bool on_download_event(shell::App&, shell::Window&, shell::DownloadEvent&);

} // namespace trov
