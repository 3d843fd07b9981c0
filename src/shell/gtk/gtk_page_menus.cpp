/*
 * Adds extensions' entries to WebKit's context menu for a page. A probe script in every frame
 * posts a JSON account of the click target. on_probe keeps the latest account on the content
 * manager, and on_context_menu takes it and builds a PageMenuClick, filling gaps from the engine's
 * hit test. It then asks the source for entries and appends them as GAction-backed items; choosing
 * one calls the source's `chosen` with that same click. The element context list reaches pages in
 * two ways: a document-start user script for pages that load later, and direct evaluation in the
 * views open now.
 */
#include "shell/gtk/gtk_page_menus.h"

#include "shell/gtk/gtk_labels.h"
#include "shell/gtk/gtk_script_messages.h"
#include "shell/message_entry.h"
#include "shell_scripts.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace trov::shell::gtk {

namespace {

// The probe script and its message handler are both placed in this separate world, so they must
// use the same name.
constexpr const char* probe_world = "trov-menu-probe";
constexpr const char* probe_key = "trov-menu-probe";
constexpr const char* contexts_key = "trov-menu-contexts";
// A probe: three addresses as long as browsers take them, a selection of 10000 characters and a
// few flags, in one flat object.
constexpr ChannelLimits probe_limits{6 * channel_limits::mebibyte + 64 * 1024, 1, 16};

// `top` defaults to true, so a probe that leaves the flag out counts as coming from the top frame.
struct Probe {
    std::string selection;
    std::string frame_url;
    bool top = true;
    bool editable = false;
    std::string media;
    std::string src;
    std::string link;
};

// A missing or non-string field reads as empty.
std::string text(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The last probe of the manager's frames, kept until the next menu of one of its web views.
void on_probe(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer)
{
    // A message whose length is unknown, zero or over the probe limit is dropped before any
    // parsing.
    JscMessageText message(webkit_javascript_result_get_js_value(result));
    auto length = message.length();
    if (!length || *length > probe_limits.longest)
        return;
    // Input that exceeds the limits, fails to parse or is not an object is ignored; the previous
    // probe stays.
    auto parsed = read_json(message.whole(), probe_limits);
    auto* json = std::get_if<nlohmann::json>(&parsed);
    if (!json || !json->is_object())
        return;
    auto* probe = new Probe{text(*json, "selection"), text(*json, "frameUrl"), json->value("top", true), json->value("editable", false),
        text(*json, "media"), text(*json, "src"), text(*json, "link")};
    // Only image, video and audio are kept. Any other value becomes empty, so the hit test can
    // fill the media type later.
    if (probe->media != "image" && probe->media != "video" && probe->media != "audio")
        probe->media.clear();
    // Each manager holds one probe; the destroy notify deletes the one it replaces. Frames and
    // views that share a manager overwrite each other, and the last one wins.
    g_object_set_data_full(G_OBJECT(manager), probe_key, probe, [](gpointer data) { delete static_cast<Probe*>(data); });
}

// A probe of the document a web view leaves says nothing of the next.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    // Setting null runs the destroy notify, which deletes the stored probe.
    if (event == WEBKIT_LOAD_COMMITTED)
        g_object_set_data(G_OBJECT(webkit_web_view_get_user_content_manager(view)), probe_key, nullptr);
}

// The source is held weakly: once set_source installs a new one, items from older menus lock to
// null and do nothing. All items of one menu share the same `click`.
struct Choice {
    std::weak_ptr<const PageMenus::Source> source;
    std::shared_ptr<PageMenuClick> click;
    uint64_t command;
};

void on_activate(GSimpleAction*, GVariant*, gpointer data)
{
    auto* choice = static_cast<Choice*>(data);
    // The click's page may be gone by the time the user chooses; the host decides.
    if (auto source = choice->source.lock(); source && source->chosen)
        source->chosen(*choice->click, choice->command);
}

// Builds submenus recursively, passing the same source and click down. The action name comes from
// the command id, and the item keeps the action after the local reference is released.
WebKitContextMenuItem* make_item(const std::shared_ptr<PageMenus::Source>& source, const PageMenuEntry& entry,
    const std::shared_ptr<PageMenuClick>& click)
{
    using Kind = PageMenuEntry::Kind;
    const std::string label = plain_label(entry.label);
    if (entry.kind == Kind::Separator)
        return webkit_context_menu_item_new_separator();
    if (entry.kind == Kind::Submenu) {
        WebKitContextMenu* submenu = webkit_context_menu_new();
        for (const auto& child : entry.children)
            webkit_context_menu_append(submenu, make_item(source, child, click));
        WebKitContextMenuItem* item = webkit_context_menu_item_new_with_submenu(label.c_str(), submenu);
        g_object_unref(submenu);
        return item;
    }
    std::string name = "trov-extension-item-" + std::to_string(entry.command);
    // A stateful action makes a check item; radio items show as check items too.
    GSimpleAction* action = entry.kind == Kind::Normal ? g_simple_action_new(name.c_str(), nullptr)
                                                       : g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(entry.checked));
    g_simple_action_set_enabled(action, entry.enabled);
    // The Choice is freed together with the closure, which means when the action is disposed.
    g_signal_connect_data(action, "activate", G_CALLBACK(on_activate), new Choice{source, click, entry.command},
        [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
    WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
    g_object_unref(action);
    return item;
}

// Each web view has one of these. The slot is held weakly so that a view outliving the
// GtkPageMenus finds no source.
struct Attached {
    std::weak_ptr<GtkPageMenus::Slot> slot;
    std::function<std::shared_ptr<ExtensionTab>(WebKitWebView*)> tab_of;
};

// Always returns FALSE, so the engine still shows its menu, with or without the added entries.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data)
{
    auto* attached = static_cast<Attached*>(data);
    auto slot = attached->slot.lock();
    auto source = slot ? slot->source : nullptr;
    if (!source || !source->entries)
        return FALSE;
    GObject* manager = G_OBJECT(webkit_web_view_get_user_content_manager(view));
    // Stealing removes the probe without running its destroy notify. The unique_ptr then owns it,
    // so each probe serves one menu at most.
    std::unique_ptr<Probe> probe(static_cast<Probe*>(g_object_steal_data(manager, probe_key)));
    auto click = std::make_shared<PageMenuClick>();
    click->tab = attached->tab_of(view);
    const char* page = webkit_web_view_get_uri(view);
    click->page_url = page ? page : "";
    if (probe) {
        click->frame_url = probe->frame_url;
        click->in_frame = !probe->top;
        click->selection_text = probe->selection;
        click->editable = probe->editable;
        click->media_type = probe->media;
        click->src_url = probe->src;
        click->link_url = probe->link;
    } else {
        // With no probe, the click is treated as being in the top frame of the page.
        click->frame_url = click->page_url;
    }
    // The engine's account of the element, where the probe said nothing.
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    if (click->link_url.empty() && webkit_hit_test_result_context_is_link(hit))
        click->link_url = text(webkit_hit_test_result_get_link_uri(hit));
    // The hit test fills in only what the probe left empty. Its media context does not distinguish
    // audio from video, so it is reported as "video".
    if (click->media_type.empty() && webkit_hit_test_result_context_is_image(hit)) {
        click->media_type = "image";
        click->src_url = text(webkit_hit_test_result_get_image_uri(hit));
    } else if (click->media_type.empty() && webkit_hit_test_result_context_is_media(hit)) {
        click->media_type = "video";
        click->src_url = text(webkit_hit_test_result_get_media_uri(hit));
    }
    click->editable = click->editable || webkit_hit_test_result_context_is_editable(hit);

    auto entries = source->entries(*click);
    if (entries.empty())
        return FALSE;
    // A separator is added only when the engine's menu already has items.
    if (webkit_context_menu_get_n_items(menu) > 0)
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (const auto& entry : entries)
        webkit_context_menu_append(menu, make_item(source, entry, click));
    return FALSE;
}

} // namespace

GtkPageMenus::GtkPageMenus(std::function<std::shared_ptr<ExtensionTab>(WebKitWebView*)> tab_of)
    : m_tab_of(std::move(tab_of))
{
}

void GtkPageMenus::set_source(Source source)
{
    // A new shared_ptr makes the weak references held by older menus' Choices expire.
    m_slot->source = std::make_shared<Source>(std::move(source));
}

void GtkPageMenus::attach(WebKitWebView* view, bool own_manager)
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // Pass true once per manager: registering the handler or signal a second time on a shared
    // manager would repeat them.
    if (own_manager) {
        WebKitUserScript* probe = webkit_user_script_new_for_world(std::string(scripts::menu_probe).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, probe_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, probe);
        webkit_user_script_unref(probe);
        webkit_user_content_manager_register_script_message_handler_in_world(manager, "trovMenuProbe", probe_world);
        g_signal_connect(manager, "script-message-received::trovMenuProbe", G_CALLBACK(on_probe), nullptr);
        m_managers.add(manager);
        install(manager);
    }
    m_views.add(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect_data(view, "context-menu", G_CALLBACK(on_context_menu), new Attached{m_slot, m_tab_of},
        [](gpointer data, GClosure*) { delete static_cast<Attached*>(data); }, GConnectFlags(0));
}

// The shell's page script gives way to the engine's menu on these elements; every page learns
// them as it starts, and the pages shown now at once. Where there are none, the pages are told
// nothing: the page script reads a list it was not given as an empty one.
void GtkPageMenus::install(WebKitUserContentManager* manager)
{
    // Steals and removes the previous contexts script, so a manager never holds two of them.
    if (auto* old = static_cast<WebKitUserScript*>(g_object_steal_data(G_OBJECT(manager), contexts_key))) {
        webkit_user_content_manager_remove_script(manager, old);
        webkit_user_script_unref(old);
    }
    // With no contexts, no script is added, and pages that load later read the list as empty.
    if (m_contexts_script == no_contexts)
        return;
    WebKitUserScript* script = webkit_user_script_new(contexts_assignment().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps the script and unrefs it when it is destroyed, unless the next install
    // steals it first.
    g_object_set_data_full(G_OBJECT(manager), contexts_key, script, reinterpret_cast<GDestroyNotify>(webkit_user_script_unref));
}

std::string GtkPageMenus::contexts_assignment() const
{
    // Example: contexts {"image","link"} give `window.__trovNativeMenuFor = ["image","link"];`.
    return "window.__trovNativeMenuFor = " + m_contexts_script + ";";
}

void GtkPageMenus::set_element_contexts(const std::vector<std::string>& contexts)
{
    // An empty vector dumps to "[]", the same as no_contexts, so clearing the list removes the
    // scripts but still sends an empty list to pages that are open.
    std::string script = nlohmann::json(contexts).dump();
    if (script == m_contexts_script)
        return;
    m_contexts_script = script;
    m_managers.for_each([&](gpointer manager) { install(WEBKIT_USER_CONTENT_MANAGER(manager)); });
    std::string now = contexts_assignment();
    m_views.for_each([&](gpointer view) {
        // Runs in the pages' main world with no callback, so the result is ignored.
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), now.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

} // namespace trov::shell::gtk
