#pragma once

// Downloads that the web view starts itself land in the download folder under a free name, and
// their end shows a toast in the page of the window that started them, or in the main window
// once that window has closed or when no window started them.

#include "shell/app.h"

#include <string>

namespace trov {

bool on_download_event(shell::App&, const std::string& label, shell::DownloadEvent&);

} // namespace trov
