// The tray's icon, chosen by the program before the desktop module makes the tray: an indicator
// names its icon by a file or a theme name, so the application's default icon, which exists only
// in memory, is written beside the tray's other images when the tray needs it.

#include "shell/gtk/gtk_desktop_parts.h"

#include "base/files.h"

#include <cstdio>

namespace trov::shell::gtk {

// Only the image file's header is read: decoding a large image in full just to check it would
// cost more than the tray itself.
std::string tray_icon(const std::optional<std::filesystem::path>& file, const std::filesystem::path& fallback)
{
    if (file && !file->empty()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(*file, ec);
        int width = 0;
        int height = 0;
        if (!ec && gdk_pixbuf_get_file_info(absolute.c_str(), &width, &height) && width > 0 && height > 0)
            return absolute.string();
    }
    if (const char* name = gtk_window_get_default_icon_name(); name && *name)
        return name;
    GList* icons = gtk_window_get_default_icon_list();
    if (!icons || fallback.empty()) {
        g_list_free(icons);
        return {};
    }
    // The list starts with the largest size.
    gchar* png = nullptr;
    gsize size = 0;
    bool encoded = gdk_pixbuf_save_to_buffer(GDK_PIXBUF(icons->data), &png, &size, "png", nullptr, nullptr);
    g_list_free(icons);
    std::string bytes = encoded ? std::string(png, size) : std::string();
    g_free(png);
    if (bytes.empty())
        return {};
    if (read_state_file(fallback, bytes.size()).value_or("") != bytes) {
        if (Status written = write_file_atomic(fallback, bytes); !written.ok()) {
            std::fprintf(stderr, "[Trov] Failed to write the tray icon: %s\n", written.error().message.c_str());
            return {};
        }
    }
    return fallback.string();
}

} // namespace trov::shell::gtk
