#pragma once

// The shell's dialogs on GTK: a GtkDialog per dialog, modal for its parent window only (each
// parent gets a window group of its own), answered through its "response" signal. Nothing here
// runs a nested main loop.

#include "shell/clock.h"
#include "shell/dialog.h"

namespace trov::shell::gtk {

class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(MainThread& main_thread)
        : m_main_thread(main_thread)
    {
    }

protected:
    Result<std::shared_ptr<DialogHandle>> show_checked(Window* parent, const DialogSpec&, DialogCallback) override;

private:
    MainThread& m_main_thread;
};

} // namespace trov::shell::gtk
