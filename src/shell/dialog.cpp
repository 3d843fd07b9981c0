/*
 * Checks a dialog spec and makes its texts readable before any backend sees them. `readable_text`
 * walks valid UTF-8 one character at a time, dropping control characters other than line feeds and
 * tabs, and stops with an ellipsis at the character or line limit. `Dialogs::show` refuses bad
 * specs, then passes the title, message, buttons, entry labels and choices through it before
 * calling `show_checked`.
 */
#include "shell/dialog.h"

#include "base/text.h"
#include "shell/window.h"

namespace trov::shell {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// Only valid UTF-8 reaches this, so the lead byte alone gives the length of its sequence.
size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

std::string valid_text(std::string_view text)
{
    return is_valid_utf8(text) ? std::string(text) : to_valid_utf8(text);
}

} // namespace

std::string readable_text(std::string_view input, size_t max_chars, size_t max_lines)
{
    const std::string text = valid_text(input);
    std::string out;
    out.reserve(std::min(text.size(), max_chars * 4));
    size_t chars = 0;
    // The text before the first line feed is already line one.
    size_t lines = 1;
    for (size_t i = 0; i < text.size();) {
        size_t length = sequence_length(static_cast<unsigned char>(text[i]));
        std::string_view piece(text.data() + i, length);
        i += length;
        unsigned char first = static_cast<unsigned char>(piece[0]);
        bool line_feed = first == '\n';
        // Other controls (carriage returns, escapes, NUL) would only disturb the layout.
        if (length == 1 && first < 0x20 && !line_feed && first != '\t')
            continue;
        if (length == 1 && first == 0x7F)
            continue;
        // A line feed that would start line max_lines + 1 ends the text; with one line allowed,
        // "a\nb" becomes "a…".
        if (line_feed && lines == max_lines) {
            out += ellipsis;
            return out;
        }
        // Checked only once a character will be kept, so text of exactly max_chars characters gets
        // no ellipsis: with max_chars 3, "abc" stays, "abcd" becomes "abc…". Dropped controls
        // never count.
        if (chars == max_chars) {
            out += ellipsis;
            return out;
        }
        out += piece;
        ++chars;
        lines += line_feed;
    }
    return out;
}

Result<std::shared_ptr<DialogHandle>> Dialogs::show(Window* parent, DialogSpec spec, DialogCallback on_answer)
{
    // Every refusal returns before `on_answer` is stored or called, so a refused dialog never
    // answers.
    if (spec.buttons.empty())
        return make_error("a dialog needs at least one button", ErrorKind::InvalidInput);
    if (spec.default_button && *spec.default_button >= spec.buttons.size())
        return make_error("the default button of a dialog is not one of its buttons", ErrorKind::InvalidInput);
    if (spec.cancel_button && *spec.cancel_button >= spec.buttons.size())
        return make_error("the cancel button of a dialog is not one of its buttons", ErrorKind::InvalidInput);
    if (!spec.choices.empty() && spec.selected_choice >= spec.choices.size())
        return make_error("the selected choice of a dialog is not one of its choices", ErrorKind::InvalidInput);
    if (!on_answer)
        return make_error("a dialog needs a callback for its answer", ErrorKind::InvalidInput);
    if (parent && !parent->is_alive())
        return make_error("the window `" + parent->label() + "` of the dialog is closed", ErrorKind::NotFound);

    spec.title = readable_text(spec.title, dialog_title_limit);
    spec.message = readable_text(spec.message, dialog_message_limit, dialog_message_line_limit);
    for (auto& button : spec.buttons)
        button = readable_text(button, dialog_title_limit);
    for (auto& entry : spec.entries) {
        entry.label = readable_text(entry.label, dialog_title_limit);
        entry.text = valid_text(entry.text);
    }
    for (auto& choice : spec.choices)
        choice = readable_text(choice, dialog_choice_limit);
    return show_checked(parent, spec, std::move(on_answer));
}

} // namespace trov::shell
