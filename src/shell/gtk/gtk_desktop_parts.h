#pragma once

// The pieces of the GTK desktop that the program carries itself, one per concern: the default
// icon and the menu bar. The tray icon, global shortcuts and notifications come from the desktop
// module (desktop_module/desktop_module.h). GtkDesktop owns one of each and forwards to it.

#include "shell/app.h"
#include "shell/desktop.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trov::shell::gtk {

// The application's icon as the default icon of every window, the About dialog's logo and the
// image of notifications. Decoding waits until something needs the images: the first idle turn
// of the main loop after start, or the tray or a notification asking before that.
class DefaultIcon {
public:
    DefaultIcon() = default;
    ~DefaultIcon();
    DefaultIcon(const DefaultIcon&) = delete;
    DefaultIcon& operator=(const DefaultIcon&) = delete;

    void set_source(std::vector<AppIcon> icons);
    // Decodes the icons and makes them the default window icon, once.
    void apply();
    // The smallest image at least `size` pixels wide, else the largest; null when there is none.
    // Owned by this object.
    GdkPixbuf* at_least(int size);

private:
    std::vector<AppIcon> m_source;
    // Smallest first.
    std::vector<GdkPixbuf*> m_images;
    bool m_applied = false;
};

// The menu bar of the GTK application: the shell's items as GActions with accelerators, the
// standard items mapped to what GTK and WebKit can do.
class MenuBar {
public:
    MenuBar(GtkApplication*, App*);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    Status set(const std::vector<MenuItem>& bar, MenuHandler on_item);

private:
    void clear();
    // The product name, else the identifier.
    std::string application_name() const;
    void run_standard(const std::string& which);
    static void activate_item(GSimpleAction*, GVariant*, gpointer);
    static void activate_standard(GSimpleAction*, GVariant*, gpointer);

    GtkApplication* m_application;
    App* m_app;
    MenuHandler m_handler;
    std::vector<std::string> m_accelerated;
    bool m_actions_added = false;
};

// Key commands of the GTK application: one action, "app.trov-key-command", with the command's id
// as its target, and an accelerator for each; a window acts on them as on the menu's accelerators.
class KeyCommands {
public:
    explicit KeyCommands(GtkApplication*);
    ~KeyCommands();
    KeyCommands(const KeyCommands&) = delete;
    KeyCommands& operator=(const KeyCommands&) = delete;

    std::vector<std::string> set(const std::vector<KeyCommand>&, std::function<void(const std::string&)> on_command);

private:
    void clear();
    static void activate(GSimpleAction*, GVariant*, gpointer);

    GtkApplication* m_application;
    std::function<void(const std::string&)> m_handler;
    std::vector<std::string> m_accelerated;
};

// Whether a key press of `window` is the accelerator of Quit or Close Window. These act even when
// the page that the press was offered to never answers it (gtk_key_router.h).
bool quits_or_closes(GtkWindow* window, const GdkEventKey* event);

// The tray's icon as an indicator names it: the image file `file` when it is one, else the
// application's default window icon, by its theme name or written as a PNG to `fallback`.
// Empty when there is none.
std::string tray_icon(const std::optional<std::filesystem::path>& file, const std::filesystem::path& fallback);

// The GTK accelerator text of an accelerator ("<Control><Shift>k"), or none for a key GTK has
// no name for.
std::optional<std::string> gtk_accelerator(const Accelerator&);

// The detailed name of the application's action `action` with a string target
// ("app.<action>::<target>", or the printed form when the target is no plain name): what the
// accelerators of menu items and key commands are set for.
std::string detailed_action(const char* action, const std::string& target);

} // namespace trov::shell::gtk
