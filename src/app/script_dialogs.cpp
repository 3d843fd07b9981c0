#include "app/script_dialogs.h"

#include "app/language.h"
#include "app/lifecycle.h"

#include <cstdio>

namespace trov {

namespace {

struct ButtonLabels {
    const char* ok;
    const char* cancel;
};

constexpr ButtonLabels button_labels[] = {
    {"OK", "Cancel"},
    {"好", "取消"},
    {"好", "取消"},
};

} // namespace

shell::DialogSpec script_dialog_spec(const shell::ScriptDialog& dialog, uint8_t variant)
{
    const ButtonLabels& labels = button_labels[variant < std::size(button_labels) ? variant : 0];
    shell::DialogSpec spec;
    // Named by the page's host, as the sign-in is: a page's text is never taken for the shell's.
    spec.title = dialog.host();
    spec.message = dialog.message();
    spec.buttons = {labels.ok};
    spec.default_button = 0;
    if (dialog.kind() != shell::ScriptDialog::Kind::Alert) {
        spec.buttons.emplace_back(labels.cancel);
        spec.cancel_button = 1;
    }
    if (dialog.kind() == shell::ScriptDialog::Kind::Prompt)
        spec.entries = {{"", dialog.default_text(), false}};
    return spec;
}

void answer_script_dialog(shell::ScriptDialog& dialog, const shell::DialogAnswer& answer)
{
    const bool accepted = answer.button == 0u;
    std::optional<std::string> text;
    if (accepted && dialog.kind() == shell::ScriptDialog::Kind::Prompt && !answer.entries.empty())
        text = answer.entries.front();
    dialog.answer(accepted, text);
}

void install_script_dialog_hooks(shell::App& app, shell::Window& window)
{
    std::weak_ptr<shell::Window> weak = app.get_window(window.label());
    window.handlers().script_dialog = [&app, weak](std::shared_ptr<shell::ScriptDialog> dialog) {
        // The page leaves without asking: nothing is shown, the engine's own question neither.
        if (dialog->kind() == shell::ScriptDialog::Kind::BeforeUnload) {
            dialog->answer(true);
            return true;
        }
        auto window = weak.lock();
        if (!window || !window->is_alive()) {
            dialog->answer(false);
            return true;
        }
        reveal_to_ask(app, *window);
        auto shown = app.dialogs().show(window.get(), script_dialog_spec(*dialog, user_language(app)),
            [dialog](shell::DialogAnswer answer) { answer_script_dialog(*dialog, answer); });
        if (!shown.ok()) {
            std::fprintf(stderr, "[Trov] Failed to show a script dialog: %s\n", shown.error().message.c_str());
            // The page must not wait for a dialog that never came: it goes on as if dismissed.
            dialog->answer(false);
            return true;
        }
        // The page that asked went away: its dialog goes too.
        shell::close_when_abandoned(*dialog, *shown);
        return true;
    };
}

void install_popup_close_hook(shell::App& app, shell::Window& window, const std::string& label)
{
    window.handlers().close_requested = [&app, label] {
        auto popup = app.get_window(label);
        if (!popup)
            return;
        if (Status hidden = popup->hide(); !hidden.ok())
            std::fprintf(stderr, "[Trov] Failed to hide the popup its page closed: %s\n", hidden.error().message.c_str());
        // Closing inside the engine's own signal would pull the web view away under it.
        std::weak_ptr<shell::Window> weak = popup;
        app.clock().run_after(popup_close_delay, [weak] {
            auto popup = weak.lock();
            if (!popup || !popup->is_alive())
                return;
            if (Status closed = popup->close(); !closed.ok())
                std::fprintf(stderr, "[Trov] Failed to close the popup its page closed: %s\n", closed.error().message.c_str());
        });
    };
}

} // namespace trov
