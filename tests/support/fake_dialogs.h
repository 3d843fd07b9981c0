#pragma once

// The dialogs of the in-memory platform: they record what was shown and let the test answer as
// the user would. They keep the promises of the real ones: a pressed button answers at once,
// every other ending answers on the next drain of the main-thread queue, each dialog answers
// once, and a dialog ends with its window.

#include "shell/app.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trov::testing {

class FakeDialogs final : public shell::Dialogs {
public:
    explicit FakeDialogs(shell::MainThread& main_thread)
        : m_main_thread(main_thread)
    {
    }

    struct Shown {
        // The label of the parent window, or empty for a dialog on its own.
        std::string parent;
        shell::DialogSpec spec;
        bool open = true;
    };

    // Every dialog shown, oldest first, open or not; valid until the next call of either.
    const std::vector<Shown>& shown() const;
    // The newest dialog still open, if any; valid until the next call of either.
    const Shown* current() const;
    size_t open_count() const;

    // Answers the newest open dialog as the user would. `entries` replaces the entries' texts
    // (missing ones keep what the dialog showed); `choice` changes the selection. Answers false
    // when no dialog is open.
    bool press(size_t button, std::vector<std::string> entries = {}, std::optional<size_t> choice = std::nullopt);
    // Presses the button with this label.
    bool press(const std::string& label, std::vector<std::string> entries = {});
    // Escape: the cancel button when there is one, else the dialog is dismissed.
    bool escape();

    // Called by the fake window when it closes.
    void window_closed(const shell::Window&);

    void end_dialogs_of(const shell::Window& window) override { window_closed(window); }
    void end_all_dialogs() override;

    // Makes the next show fail with this error.
    std::string fail_next;

protected:
    trov::Result<std::shared_ptr<shell::DialogHandle>> show_checked(shell::Window* parent, const shell::DialogSpec&,
        shell::DialogCallback) override;

private:
    struct Record;
    class Handle;
    Record* newest_open();
    void dismiss(Record&);

    shell::MainThread& m_main_thread;
    std::vector<std::shared_ptr<Record>> m_records;
    mutable std::vector<Shown> m_view;
};

} // namespace trov::testing
