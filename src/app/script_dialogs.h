#pragma once

// A page's alert, confirm and prompt as dialogs attached to its window, titled with the page's
// host, with buttons in the user's language; and the close of a popup whose page closed it.

#include "shell/app.h"

#include <memory>
#include <string>

namespace trov {

// The dialog for a page's alert, confirm or prompt, labelled in the language row `variant`.
shell::DialogSpec script_dialog_spec(const shell::ScriptDialog&, uint8_t variant);

// Answers the page from the dialog's answer: OK accepts (a prompt's text with it); Cancel,
// Escape and a dismissed dialog do not.
void answer_script_dialog(shell::ScriptDialog&, const shell::DialogAnswer&);

// Takes the window's alert, confirm and prompt calls. A page's question before it is unloaded
// is answered at once: the page leaves without a dialog.
void install_script_dialog_hooks(shell::App&, shell::Window&);

// A popup whose page calls window.close() is hidden at once and closed a second later.
void install_popup_close_hook(shell::App&, shell::Window&, const std::string& label);

inline constexpr shell::Duration popup_close_delay{1000};

} // namespace trov
