// The application's icon, decoded from the PNG images the program carries.

#include "shell/gtk/gtk_desktop_parts.h"

#include <cstdio>

namespace trov::shell::gtk {

namespace {

GdkPixbuf* decode_png(const AppIcon& icon)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.png.data()), icon.png.size(), &error);
    bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (image)
        g_object_ref(image);
    else
        std::fprintf(stderr, "[Trov] The application icon of %u pixels could not be read: %s\n", icon.size,
            error && error->message ? error->message : "not an image");
    g_clear_error(&error);
    g_object_unref(loader);
    return image;
}

} // namespace

DefaultIcon::~DefaultIcon()
{
    for (GdkPixbuf* image : m_images)
        g_object_unref(image);
}

void DefaultIcon::set_source(std::vector<AppIcon> icons)
{
    m_source = std::move(icons);
}

void DefaultIcon::apply()
{
    if (m_applied)
        return;
    m_applied = true;
    for (const AppIcon& icon : m_source) {
        if (GdkPixbuf* image = decode_png(icon))
            m_images.push_back(image);
    }
    if (m_images.empty())
        return;
    // Largest first: GTK hands every size to the window manager, and users of the list that take
    // one image (the About dialog) take the first.
    GList* list = nullptr;
    for (GdkPixbuf* image : m_images)
        list = g_list_prepend(list, image);
    gtk_window_set_default_icon_list(list);
    g_list_free(list);
}

GdkPixbuf* DefaultIcon::at_least(int size)
{
    apply();
    for (GdkPixbuf* image : m_images) {
        if (gdk_pixbuf_get_width(image) >= size)
            return image;
    }
    return m_images.empty() ? nullptr : m_images.back();
}

} // namespace trov::shell::gtk
