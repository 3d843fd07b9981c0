/*
 * Sends key events to a shell window as if they came from the real keyboard, and gives tests
 * helpers for the clipboard and a private X display. PageKeyboard::press queues a press and a
 * release through put, which finds the physical key, gives the event a new time and puts it on the
 * seat's keyboard. settle treats the menu's Control+M, which minimizes the window, as a marker
 * that earlier keys were handled. acts_once builds on settle to check that a key took effect
 * exactly once.
 */
#include "keyboard.h"

#include "desktop_support.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace trov::engine {

namespace {

GtkWidget* toplevel_of(shell::gtk::GtkShellWindow& window)
{
    return gtk_widget_get_toplevel(GTK_WIDGET(window.webview()));
}

// Every press of a test gets a time of its own, as presses of a real keyboard do.
guint32 next_time()
{
    // Starts at the current monotonic time in milliseconds, and each call returns one more than
    // the last, so every event is later than the previous one.
    static guint32 time = guint32(g_get_monotonic_time() / 1000);
    return ++time;
}

// The physical key that gives `keyval`, preferring the level that Shift selects when it is held.
GdkKeymapKey key_for(guint keyval, GdkModifierType modifiers)
{
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    GdkKeymapKey found{};
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count);
    // Level 1 is the shifted level: GDK_KEY_G with Shift held picks a group-0 entry at level 1.
    int wanted_level = (modifiers & GDK_SHIFT_MASK) ? 1 : 0;
    for (gint i = 0; i < count; ++i) {
        // The first entry is the fallback, and the last group-0 entry at the wanted level replaces
        // it. With no entries, found stays zeroed with keycode 0, which put rejects.
        if (i == 0 || (keys[i].group == 0 && keys[i].level == wanted_level))
            found = keys[i];
    }
    g_free(keys);
    return found;
}

} // namespace

bool PageKeyboard::page_has_focus() const
{
    return gtk_window_get_focus(GTK_WINDOW(toplevel_of(m_window))) == GTK_WIDGET(m_window.webview());
}

void PageKeyboard::put(guint keyval, GdkModifierType modifiers, bool down)
{
    GdkWindow* target = gtk_widget_get_window(toplevel_of(m_window));
    ASSERT_TRUE(target);
    GdkKeymapKey key = key_for(keyval, modifiers);
    ASSERT_NE(key.keycode, 0u) << gdk_keyval_name(keyval);
    GdkEvent* event = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    // The event takes its own reference, which gdk_event_free releases.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = FALSE;
    event->key.time = next_time();
    // The modifiers appear only in the state field; no separate presses of the modifier keys are
    // sent.
    event->key.state = modifiers;
    event->key.keyval = keyval;
    event->key.hardware_keycode = guint16(key.keycode);
    event->key.group = guint8(key.group);
    put_event(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
}

void put_event(GdkEvent* event, GdkDevice* device)
{
    gdk_event_set_device(event, device);
    gdk_event_set_source_device(event, device);
    // gdk_event_put queues a copy, so the event can be freed right away.
    gdk_event_put(event);
    gdk_event_free(event);
}

void PageKeyboard::press(guint keyval, GdkModifierType modifiers)
{
    put(keyval, modifiers, true);
    put(keyval, modifiers, false);
}

void PageKeyboard::settle()
{
    // value_or(true) makes an unknown state fail as well.
    ASSERT_FALSE(m_window.is_minimized().value_or(true));
    press(GDK_KEY_m, GDK_CONTROL_MASK);
    // Keyboard events are handled in order, so once the window is minimized every key sent before
    // Control+M has been handled.
    ASSERT_TRUE(wait_until([&] { return m_window.is_minimized().value_or(false); })) << "Control+M never reached the menu";
    (void)m_window.unminimize();
    // One more round trip, so that what the page sent before its last answer has arrived too.
    run_script(m_window.webview(), "0");
}

bool PageKeyboard::acts_once(guint keyval, GdkModifierType modifiers, const std::function<bool()>& acted)
{
    press(keyval, modifiers);
    if (!wait_until(acted))
        return false;
    settle();
    // Checked again after settle: if the key acted a second time, the awaited state would no
    // longer hold.
    return acted();
}

std::string clipboard_text(GtkClipboard* clipboard)
{
    struct Read {
        bool done = false;
        std::string text;
    };
    // Shared with the callback, which may run after the wait below has timed out and returned.
    auto read = std::make_shared<Read>();
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<std::shared_ptr<Read>> held(static_cast<std::shared_ptr<Read>*>(data));
            (*held)->text = text ? text : "";
            (*held)->done = true;
        },
        new std::shared_ptr<Read>(read));
    // If no text arrives within five seconds, an empty string is returned.
    wait_until([&] { return read->done; }, std::chrono::seconds(5));
    return read->text;
}

void set_rich_clipboard(const std::string& html, const std::string& text)
{
    struct Contents {
        std::string html;
        std::string text;
    };
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("text/html"), 0, 1},
        {const_cast<gchar*>("UTF8_STRING"), 0, 2},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 2},
        {const_cast<gchar*>("text/plain"), 0, 2},
    };
    // The clipboard owns Contents and deletes it in the clear callback when other data replaces
    // it.
    gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, G_N_ELEMENTS(targets),
        [](GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
            auto* contents = static_cast<Contents*>(data);
            // Info 1 is the HTML target; info 2 covers the three plain-text targets.
            if (info == 1)
                gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                    reinterpret_cast<const guchar*>(contents->html.data()), gint(contents->html.size()));
            else
                gtk_selection_data_set_text(selection, contents->text.c_str(), gint(contents->text.size()));
        },
        [](GtkClipboard*, gpointer data) { delete static_cast<Contents*>(data); }, new Contents{html, text});
}

bool use_private_display(const std::string& screen)
{
    // Static, so Xvfb starts once per process and only the first call's screen is used.
    static const std::string display = [&] {
        // With -displayfd 1, Xvfb writes its display number to standard output, which is read
        // here.
        static ChildProcess server({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, ChildProcess::Output::Read);
        auto number = server.read_line(std::chrono::seconds(10));
        // An empty result makes this call and every later call return false.
        return number && !number->empty() ? ":" + *number : std::string();
    }();
    if (display.empty())
        return false;
    ::setenv("DISPLAY", display.c_str(), 1);
    return true;
}

} // namespace trov::engine
