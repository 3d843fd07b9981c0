#pragma once

// The race in which a page's own navigation commits while a load that the shell started is
// pending. A foreign page navigates itself to a second foreign document whose server holds the
// body back; the shell's main loop stalls (as a page flooding it with messages makes it) just
// after the engine was told to take that response, and the user chooses Home or Back during the
// stall, so that the second document commits in the web process before the shell's load reaches
// it, and the shell sees that commit only once its own load is under way. The second document
// then cancels the shell's load with window.stop() and stays.

#include "shell/gtk/gtk_window.h"
#include "support/http_server.h"

#include <functional>
#include <memory>
#include <string>

namespace trov::engine {

// Serves the two foreign pages under "/first-foreign.html" and "/second-foreign.html". The second
// runs `script` first thing, then stops every load of its web view for a while.
void serve_foreign_pages(testing::HttpServer&, const std::string& script);

// The server's first foreign page under the name "localhost", another origin than the server's
// 127.0.0.1.
std::string first_foreign(const testing::HttpServer&);
std::string second_foreign(const testing::HttpServer&);

// Loads the first foreign page in `window`, lets it navigate itself to the second and runs
// `choose` (Home, Back) in the stall. Answers once the second document is the one shown and the
// shell's load is over; false when the race did not happen as it should.
bool commit_during_shell_load(const std::shared_ptr<shell::gtk::GtkShellWindow>& window, testing::HttpServer&,
    const std::function<void()>& choose);

} // namespace trov::engine
