#pragma once

// The shell's dialogs on GTK: a GtkDialog per dialog, answered through its "response" signal.
// A dialog keeps its parent's page from input while it is open (gtk_dialog_parent.h), and the
// window manager is told that it is modal for its parent, but it takes no grab: the parent's
// title bar, its close and the menu keep working. Each parent gets a window group of its own, so
// a grab that a dialog's own widgets take reaches no other window. The application's
// accelerators work inside a dialog as in its window, so Quit and Close Window always do.
// Nothing here runs a nested main loop.

#include "shell/clock.h"
#include "shell/dialog.h"

#include <memory>
#include <vector>

namespace trov::shell::gtk {

class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(MainThread& main_thread)
        : m_main_thread(main_thread)
    {
    }

    void end_dialogs_of(const Window&) override;
    void end_all_dialogs() override;

protected:
    Result<std::shared_ptr<DialogHandle>> show_checked(Window* parent, const DialogSpec&, DialogCallback) override;

private:
    struct Open {
        // Compared, never followed: the window may be gone.
        const Window* parent;
        std::weak_ptr<DialogHandle> handle;
    };
    void end_where(const Window* parent, bool all);

    MainThread& m_main_thread;
    std::vector<Open> m_open;
};

} // namespace trov::shell::gtk
