#pragma once

// A window built hidden is shown later: the main window once its page has loaded, an additional
// window once its page has loaded or a few seconds have passed. It is prepared for that moment
// while it is hidden, so that its first frame follows the showing at once.

#include <memory>

namespace trov::shell::gtk {

class GtkShellWindow;

// On the next turn of the main loop, once the shell has given the window its size and place,
// realizes the window if it is still hidden: its drawing surface exists and its web view has its
// size, so the page is laid out at that size while it loads, not when the window shows. A realized
// window that is not shown draws nothing, and its page counts as hidden, so it runs no frames
// while it waits.
void prepare_hidden_window(const std::shared_ptr<GtkShellWindow>&);

} // namespace trov::shell::gtk
