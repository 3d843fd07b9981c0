// The contextMenus namespace, which is also browsers' menus: extensions' items in the page's
// context menu. The page side gives an item without an id a number of its own and keeps the
// onclick functions of version 2 pages; the host keeps the items, builds the entries of each
// right click and tells the extension which one the user chose.

#include "app/extensions/menus.h"

#include "app/extensions/api_args.h"
#include "app/extensions/names.h"
#include "app/extensions/storage_writer.h"
#include "app/extensions/tabs_api.h"
#include "base/files.h"
#include "base/text.h"

#include <algorithm>

namespace trov::extensions {

namespace {

// The only values `properties_shape` accepts in "contexts".
const std::vector<std::string> context_names{"all", "page", "frame", "selection", "link", "editable", "image", "video", "audio",
    "launcher", "browser_action", "page_action", "action", "bookmark", "tab", "tools_menu", "password"};
// Contexts tied to an element; all but "link" are narrowed by target patterns against `src_url`,
// and `element_contexts` reports which of them any item wants.
const std::vector<std::string> element_kinds{"link", "image", "video", "audio"};
// The largest file of kept items that is read: a thousand items of long titles and patterns.
constexpr size_t max_items_file_size = 8 * 1024 * 1024;
// The selection in a title: browsers shorten it.
constexpr size_t max_selection_in_title = 32;

// String ids are shown as they are, others as JSON, so the id 7 reads "7" in error messages.
std::string id_text(const nlohmann::json& id)
{
    return id.is_string() ? id.get<std::string>() : id.dump();
}

// An absent key and a null value count the same, so a null property leaves the item's field
// unchanged.
bool has(const nlohmann::json& object, const char* key)
{
    return object.is_object() && object.contains(key) && !object[key].is_null();
}

bool listed(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Stops at the first pattern that does not parse and names it in the error; nothing is kept from a
// failing list.
Result<std::vector<MatchPattern>> patterns(const nlohmann::json& list)
{
    std::vector<MatchPattern> parsed;
    for (const auto& text : list) {
        auto pattern = MatchPattern::parse(text.get<std::string>());
        if (!pattern.ok())
            return make_error("Invalid url pattern '" + text.get<std::string>() + "'");
        parsed.push_back(*pattern);
    }
    return parsed;
}

// The contexts of a click, as the items' contexts name them.
std::vector<std::string> click_contexts(const shell::PageMenuClick& click)
{
    // A plain page click gives {"all", "page"}, a click on a link {"all", "link"}, and a link
    // inside a frame {"all", "link", "frame"}.
    std::vector<std::string> contexts{"all"};
    if (!click.selection_text.empty())
        contexts.emplace_back("selection");
    if (!click.link_url.empty())
        contexts.emplace_back("link");
    if (click.editable)
        contexts.emplace_back("editable");
    if (!click.media_type.empty())
        contexts.push_back(click.media_type);
    // "page" is added only when nothing but "all" was found, so an editable field or a selection
    // leaves it out.
    if (contexts.size() == 1)
        contexts.emplace_back("page");
    if (click.in_frame)
        contexts.emplace_back("frame");
    return contexts;
}

bool any_matches(const std::vector<MatchPattern>& patterns, const std::string& url)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const MatchPattern& pattern) { return pattern.matches(url); });
}

// Whether the item shows for the click. The target patterns narrow only the link and media
// contexts, each to its own element's address; "page" is there only when no element context is,
// a frame's click included.
bool shows(const MenuItem& item, const shell::PageMenuClick& click, const std::vector<std::string>& contexts)
{
    if (!item.visible)
        return false;
    // Document patterns are tested against the frame's address for a click inside a frame, else
    // the page's.
    const std::string& document = click.in_frame ? click.frame_url : click.page_url;
    if (!item.document_patterns.empty() && !any_matches(item.document_patterns, document))
        return false;
    // An item without target patterns accepts every element address, an empty one included.
    auto targets = [&](const std::string& url) { return item.target_patterns.empty() || any_matches(item.target_patterns, url); };
    // Every click's contexts hold "all", so an item listing "all" passes this test on any click.
    return std::any_of(item.contexts.begin(), item.contexts.end(), [&](const std::string& context) {
        if (!listed(contexts, context))
            return false;
        if (context == "link")
            return targets(click.link_url);
        if (listed(element_kinds, context))
            return targets(click.src_url);
        return true;
    });
}

// The title with "%s" standing for the selection, shortened.
std::string label_of(const std::string& title, const std::string& selection)
{
    // The selection is cut to 32 code points by stepping over UTF-8 continuation bytes (those of
    // the form 10xxxxxx), so no character is split, and an ellipsis is appended.
    std::string shown = selection;
    if (count_code_points(shown) > max_selection_in_title) {
        size_t bytes = 0;
        for (size_t points = 0; bytes < shown.size() && points < max_selection_in_title; ++points) {
            ++bytes;
            while (bytes < shown.size() && (static_cast<unsigned char>(shown[bytes]) & 0xc0) == 0x80)
                ++bytes;
        }
        shown = shown.substr(0, bytes) + "\u2026";
    }
    std::string label;
    // Each "%s" is replaced; with title "Find \"%s\"" and selection "cat" the label is "Find
    // \"cat\"".
    for (size_t i = 0; i < title.size(); ++i) {
        if (title.compare(i, 2, "%s") == 0) {
            label += shown;
            ++i;
        } else {
            label += title[i];
        }
    }
    return label;
}

// No separator first, last, or beside another.
void tidy_separators(std::vector<shell::PageMenuEntry>& entries)
{
    using Kind = shell::PageMenuEntry::Kind;
    // [separator, A, separator, separator, B, separator] becomes [A, separator, B].
    std::vector<shell::PageMenuEntry> kept;
    for (auto& entry : entries) {
        if (entry.kind == Kind::Separator && (kept.empty() || kept.back().kind == Kind::Separator))
            continue;
        kept.push_back(std::move(entry));
    }
    if (!kept.empty() && kept.back().kind == Kind::Separator)
        kept.pop_back();
    entries = std::move(kept);
}

Shape properties_shape(bool creating)
{
    std::vector<Property> properties{
        {"type", string_shape({"normal", "checkbox", "radio", "separator"})},
        {"title", string_shape()},
        {"checked", boolean_shape()},
        {"contexts", array_shape(string_shape(context_names), 1)},
        {"visible", boolean_shape()},
        {"parentId", one_of({integer_shape(), string_shape()})},
        {"documentUrlPatterns", array_shape(string_shape())},
        {"targetUrlPatterns", array_shape(string_shape())},
        {"enabled", boolean_shape()},
        // Other browsers' properties, taken and not used here.
        {"icons", object_shape({}, true)},
        {"command", string_shape()},
        {"viewTypes", array_shape(string_shape())},
    };
    // Only creation takes "id" among the properties, and only as a string; a numeric id can come
    // only from the page's made-up number.
    if (creating)
        properties.insert(properties.begin() + 1, {"id", string_shape()});
    return object_shape(std::move(properties));
}

Shape id_shape()
{
    return one_of({integer_shape(), string_shape()});
}

// An item as `MenuItems::saved` keeps it: with its id, which may be one its page made up.
Shape saved_shape()
{
    // Starts from the update shape, which has no "id", and puts an "id" that may be a number or a
    // string first.
    Shape shape = properties_shape(false);
    shape.properties.insert(shape.properties.begin(), {"id", id_shape(), false});
    return shape;
}

} // namespace

const std::vector<MenuItem>& MenuItems::items_of(const std::string& extension) const
{
    // Unlike `find`, leaves `m_items` untouched for an unknown extension by returning a shared
    // empty list.
    static const std::vector<MenuItem> none;
    auto it = m_items.find(extension);
    return it == m_items.end() ? none : it->second;
}

MenuItem* MenuItems::find(const std::string& extension, const nlohmann::json& id)
{
    // `operator[]` adds an empty list for an extension not seen before.
    auto& items = m_items[extension];
    auto it = std::find_if(items.begin(), items.end(), [&](const MenuItem& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

Status MenuItems::apply(const std::string& extension, MenuItem& item, const nlohmann::json& properties, bool creating)
{
    // Properties are applied in order and an error can return midway, leaving `item` partly
    // changed; `update` works on a copy and `create` discards the item, so neither stores such a
    // half-changed item.
    if (has(properties, "type"))
        item.type = properties["type"].get<std::string>();
    if (has(properties, "title"))
        item.title = properties["title"].get<std::string>();
    if (has(properties, "contexts")) {
        item.contexts = properties["contexts"].get<std::vector<std::string>>();
        if (listed(item.contexts, "launcher"))
            return make_error("Only packaged apps are allowed to use 'launcher' context");
    }
    for (const char* key : {"visible", "enabled"}) {
        if (has(properties, key))
            (std::string_view(key) == "visible" ? item.visible : item.enabled) = properties[key].get<bool>();
    }
    if (has(properties, "documentUrlPatterns"))
        item.document_patterns = TROV_TRY(patterns(properties["documentUrlPatterns"]));
    if (has(properties, "targetUrlPatterns"))
        item.target_patterns = TROV_TRY(patterns(properties["targetUrlPatterns"]));
    // Items that are neither checkbox nor radio always end unchecked; checkable ones keep their
    // value when "checked" is not given.
    const bool checkable = item.type == "checkbox" || item.type == "radio";
    if (has(properties, "checked")) {
        if (!checkable)
            return make_error("Only items with type \"radio\" or \"checkbox\" can be checked");
        item.checked = properties["checked"].get<bool>();
    } else if (!checkable) {
        item.checked = false;
    }
    // The title is demanded on creation or when this call sets "title" or "type"; an update
    // touching only other properties passes an untitled item.
    if (item.type != "separator" && item.title.empty() && (creating || has(properties, "title") || has(properties, "type")))
        return make_error("All menu items except for separators must have a title");
    if (has(properties, "parentId")) {
        const nlohmann::json& parent_id = properties["parentId"];
        MenuItem* parent = find(extension, parent_id);
        if (!parent)
            return make_error("Cannot find menu item with id " + id_text(parent_id));
        if (parent->type != "normal")
            return make_error("Parent items must have type \"normal\"");
        // An item cannot go below itself.
        for (nlohmann::json above = parent_id; !above.is_null();) {
            if (above == item.id)
                return make_error("Cannot set the parent of a menu item to itself or to one of its descendants");
            MenuItem* next = find(extension, above);
            above = next ? next->parent : nlohmann::json();
        }
        item.parent = parent_id;
    }
    return {};
}

// Radio items next to each other under one parent are one group, in which one is checked.
void MenuItems::check_in_group(const std::string& extension, const MenuItem& chosen)
{
    // Siblings are taken in list order and each run of consecutive radio siblings is one group:
    // [R1, R2, N, R3] gives {R1, R2} and {R3}.
    auto& items = m_items[extension];
    std::vector<MenuItem*> siblings;
    for (auto& item : items) {
        if (item.parent == chosen.parent)
            siblings.push_back(&item);
    }
    std::vector<std::vector<MenuItem*>> groups;
    bool in_group = false;
    for (MenuItem* item : siblings) {
        if (item->type != "radio") {
            in_group = false;
            continue;
        }
        if (!in_group)
            groups.emplace_back();
        in_group = true;
        groups.back().push_back(item);
    }
    // Every group under the parent is checked, not only the chosen item's: a checked chosen radio
    // unchecks the rest of its group, and any group left with none checked gets its first member
    // checked.
    for (auto& group : groups) {
        auto member = std::find_if(group.begin(), group.end(), [&](MenuItem* item) { return item->id == chosen.id; });
        if (member != group.end() && chosen.type == "radio" && chosen.checked) {
            for (MenuItem* item : group)
                item->checked = item->id == chosen.id;
        }
        if (std::none_of(group.begin(), group.end(), [](MenuItem* item) { return item->checked; }))
            group.front()->checked = true;
    }
}

Status MenuItems::create(const std::string& extension, const nlohmann::json& id, const nlohmann::json& properties)
{
    // A duplicate id is refused before the count limit is tested.
    if (find(extension, id))
        return make_error("Cannot create item with duplicate id " + id_text(id));
    if (m_items[extension].size() >= max_menu_items)
        return make_error("Too many menu items");
    MenuItem item;
    item.id = id;
    TROV_TRY_STATUS(apply(extension, item, properties, true));
    // The item is stored only after `apply` succeeded, and its group is settled after it is in the
    // list so `check_in_group` sees it among its siblings.
    m_items[extension].push_back(std::move(item));
    check_in_group(extension, m_items[extension].back());
    return {};
}

Status MenuItems::update(const std::string& extension, const nlohmann::json& id, const nlohmann::json& properties)
{
    MenuItem* item = find(extension, id);
    if (!item)
        return make_error("Cannot find menu item with id " + id_text(id));
    // A copy takes the changes so a failing `apply` leaves the stored item as it was.
    MenuItem changed = *item;
    TROV_TRY_STATUS(apply(extension, changed, properties, false));
    *item = std::move(changed);
    // Runs after the change is stored so the group is settled with the item's new type, parent and
    // checked state.
    check_in_group(extension, *find(extension, id));
    return {};
}

Status MenuItems::remove(const std::string& extension, const nlohmann::json& id)
{
    MenuItem* item = find(extension, id);
    if (!item)
        return make_error("Cannot find menu item with id " + id_text(id));
    // A copy is kept because the erase below destroys the item while its group still has to be
    // settled.
    MenuItem removed = *item;
    // The item goes with everything below it.
    std::vector<nlohmann::json> going{id};
    auto& items = m_items[extension];
    // Indexes rather than iterators, as `going` grows while it is read; each pass adds the
    // children of one removed id, so whole subtrees go.
    for (size_t i = 0; i < going.size(); ++i) {
        for (const auto& each : items) {
            if (each.parent == going[i])
                going.push_back(each.id);
        }
    }
    std::erase_if(items, [&](const MenuItem& each) { return std::find(going.begin(), going.end(), each.id) != going.end(); });
    // Unchecked so it cannot be treated as the chosen one: if the removed radio was its group's
    // checked item, the group's new first member becomes checked.
    removed.checked = false;
    check_in_group(extension, removed);
    return {};
}

void MenuItems::remove_all(const std::string& extension)
{
    // Drops the extension's whole list, its descendants included.
    m_items.erase(extension);
}

nlohmann::json MenuItems::saved(const std::string& extension) const
{
    // Patterns are kept as their written text, so `restore` parses them again through `create`.
    auto texts = [](const std::vector<MatchPattern>& patterns) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& pattern : patterns)
            list.push_back(pattern.text());
        return list;
    };
    // Parents first: an update may have put an item below one made after it.
    const auto& items = items_of(extension);
    nlohmann::json list = nlohmann::json::array();
    // Starts with null so top-level items qualify first; items [C with parent P, P] give P in the
    // first pass and C in the second.
    std::vector<nlohmann::json> done{nlohmann::json()};
    while (list.size() < items.size()) {
        size_t before = list.size();
        for (const auto& item : items) {
            bool listed_already = std::find(done.begin(), done.end(), item.id) != done.end();
            if (listed_already || std::find(done.begin(), done.end(), item.parent) == done.end())
                continue;
            nlohmann::json properties{{"id", item.id}, {"type", item.type}, {"title", item.title}, {"contexts", item.contexts},
                {"enabled", item.enabled}, {"visible", item.visible}, {"documentUrlPatterns", texts(item.document_patterns)},
                {"targetUrlPatterns", texts(item.target_patterns)}};
            if (!item.parent.is_null())
                properties["parentId"] = item.parent;
            if (item.type == "checkbox" || item.type == "radio")
                properties["checked"] = item.checked;
            list.push_back(std::move(properties));
            done.push_back(item.id);
        }
        // A pass that adds nothing ends the loop, so an item whose parent is not in the list is
        // never written.
        if (list.size() == before)
            break;
    }
    return list;
}

void MenuItems::restore(const std::string& extension, const nlohmann::json& saved)
{
    // A value that is not an array restores nothing; entries that are not objects or do not fit
    // `saved_shape` are skipped.
    if (!saved.is_array())
        return;
    for (const auto& properties : saved) {
        if (!properties.is_object() || value_fault(saved_shape(), properties))
            continue;
        (void)create(extension, properties["id"], properties);
    }
}

std::optional<shell::PageMenuEntry> MenuItems::entry(const std::string& extension, const MenuItem& item, const shell::PageMenuClick& click,
    const std::vector<std::string>& contexts)
{
    using Kind = shell::PageMenuEntry::Kind;
    // An item that does not show hides everything below it, as its children are never visited.
    if (!shows(item, click, contexts))
        return std::nullopt;
    shell::PageMenuEntry made;
    made.label = label_of(item.title, click.selection_text);
    made.enabled = item.enabled;
    made.checked = item.checked;
    for (const auto& child : m_items[extension]) {
        if (child.parent == item.id) {
            if (auto below = entry(extension, child, click, contexts))
                made.children.push_back(std::move(*below));
        }
    }
    // Children are built and tidied first; any item with a shown child becomes a submenu whatever
    // its type.
    tidy_separators(made.children);
    if (!made.children.empty()) {
        made.kind = Kind::Submenu;
        return made;
    }
    made.kind = item.type == "separator" ? Kind::Separator : item.type == "checkbox" ? Kind::Checkbox : item.type == "radio" ? Kind::Radio : Kind::Normal;
    // Only leaves other than separators get a command; `m_next_command` is never reset while
    // `m_commands` is cleared on each build, so a number from an earlier menu finds nothing in
    // `choose`.
    if (made.kind != Kind::Separator) {
        made.command = m_next_command++;
        m_commands[made.command] = {extension, item.id};
    }
    return made;
}

std::vector<shell::PageMenuEntry> MenuItems::entries(const std::vector<std::pair<std::string, std::string>>& extensions, const shell::PageMenuClick& click)
{
    // Commands from the previous menu are forgotten before new ones are handed out.
    m_commands.clear();
    const auto contexts = click_contexts(click);
    std::vector<shell::PageMenuEntry> all;
    for (const auto& [extension, name] : extensions) {
        std::vector<shell::PageMenuEntry> top;
        for (const auto& item : items_of(extension)) {
            if (item.parent.is_null()) {
                if (auto made = entry(extension, item, click, contexts))
                    top.push_back(std::move(*made));
            }
        }
        tidy_separators(top);
        // An extension with several top entries gets a submenu labelled with its name; a single
        // entry goes in directly.
        if (top.size() > 1) {
            shell::PageMenuEntry group;
            group.kind = shell::PageMenuEntry::Kind::Submenu;
            group.label = name;
            group.children = std::move(top);
            all.push_back(std::move(group));
        } else if (!top.empty()) {
            all.push_back(std::move(top.front()));
        }
    }
    return all;
}

std::optional<MenuItems::Clicked> MenuItems::choose(uint64_t command, const shell::PageMenuClick& click)
{
    // An unknown command, or one whose item was removed or disabled since the menu was built,
    // reports nothing.
    auto chosen = m_commands.find(command);
    if (chosen == m_commands.end())
        return std::nullopt;
    const auto& [extension, id] = chosen->second;
    MenuItem* item = find(extension, id);
    if (!item || !item->enabled)
        return std::nullopt;
    nlohmann::json info{{"menuItemId", item->id}, {"editable", click.editable}, {"pageUrl", click.page_url}};
    if (!item->parent.is_null())
        info["parentMenuItemId"] = item->parent;
    // "frameId" is 0 only for the top frame; a frame's click reports its address instead.
    if (click.in_frame)
        info["frameUrl"] = click.frame_url;
    else
        info["frameId"] = 0;
    if (!click.link_url.empty())
        info["linkUrl"] = click.link_url;
    if (!click.src_url.empty())
        info["srcUrl"] = click.src_url;
    if (!click.media_type.empty())
        info["mediaType"] = click.media_type;
    if (!click.selection_text.empty())
        info["selectionText"] = click.selection_text;
    // "wasChecked" holds the state before the click; a checkbox flips and a radio becomes checked,
    // its group then unchecking the others.
    if (item->type == "checkbox" || item->type == "radio") {
        info["wasChecked"] = item->checked;
        item->checked = item->type == "checkbox" ? !item->checked : true;
        info["checked"] = item->checked;
        check_in_group(extension, *item);
    }
    return Clicked{extension, info};
}

std::vector<std::string> MenuItems::element_contexts() const
{
    std::vector<std::string> kinds;
    // Visible items of all extensions together; "all" counts as wanting every element kind, and
    // each kind is listed once, in first-found order.
    for (const auto& [extension, items] : m_items) {
        for (const auto& item : items) {
            if (!item.visible)
                continue;
            for (const auto& kind : element_kinds) {
                if ((listed(item.contexts, kind) || listed(item.contexts, "all")) && !listed(kinds, kind))
                    kinds.push_back(kind);
            }
        }
    }
    return kinds;
}

// ---- the namespace ----

namespace {

bool may_use_menus(const LoadedExtension& extension)
{
    // Either permission name grants the whole namespace.
    return extension.granted_permissions.contains("contextMenus") || extension.granted_permissions.contains("menus");
}

MenuItems& items_of(Host& host)
{
    return host.namespace_state<MenuItems>();
}

bool admitted(Caller& caller, const std::string& method, shell::Responder& responder)
{
    if (may_use_menus(caller.extension))
        return true;
    responder.reject("contextMenus." + method + " requires the \"contextMenus\" permission");
    return false;
}

void changed(Host& host)
{
    // Does nothing when there is no controller or it has no page menus.
    if (auto* menus = host.controller() ? host.controller()->page_menus() : nullptr)
        menus->set_element_contexts(items_of(host).element_contexts());
}

// An extension whose background comes and goes keeps no functions or made-up ids between its
// starts: browsers make it name its items.
bool lazy_background(const Extension& extension)
{
    if (extension.background.kind == Background::Kind::ServiceWorker)
        return true;
    const auto& manifest = extension.manifest;
    auto background = manifest.is_object() ? manifest.find("background") : manifest.end();
    // A missing "persistent" counts as persistent, so a version 2 background is lazy only when it
    // says false.
    return extension.manifest_version == 2 && background != manifest.end() && background->is_object()
        && background->value("persistent", true) == false;
}

// Where an extension whose background comes and goes keeps its items between starts of the
// program, as browsers keep them: it makes them when it is installed or updated, and hears of
// neither at a later start.
std::optional<std::filesystem::path> items_file(Host& host, const LoadedExtension& loaded)
{
    // No file without a storage folder or for an extension whose background stays up; those keep
    // their items only in memory.
    auto folder = host.storage_folder();
    if (!folder || !lazy_background(loaded.extension))
        return std::nullopt;
    return *folder / (storage_name(loaded.extension.id) + ".menus.json");
}

void keep_items(Host& host, const std::string& extension)
{
    LoadedExtension* loaded = host.extension(extension);
    auto file = loaded ? items_file(host, *loaded) : std::nullopt;
    if (!file)
        return;
    // The storage's writer writes the file off the main loop, once for a burst of calls, as an
    // extension makes its items one call each.
    StorageChange change;
    // Each write clears the file and stores the whole current list with the extension's version,
    // which `restore_items` compares on the next start.
    change.clear = true;
    change.set = {{"version", loaded->extension.version}, {"items", items_of(host).saved(extension)}};
    host.storage_writer()->change(*file, std::move(change));
}

void answer(Host& host, const std::string& extension, Status status, shell::Responder& responder)
{
    // A failed call stores nothing and leaves the page menus as they were.
    if (!status.ok())
        return responder.reject(status.error().message);
    changed(host);
    keep_items(host, extension);
    responder.resolve();
}

// create(properties, id that the page made up or null)
void menus_create(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (!admitted(caller, "create", responder))
        return;
    const Signature signature{"contextMenus.create", {{"createProperties", properties_shape(true)}}};
    // Only the properties are checked against the signature; the page's made-up id is judged below
    // only by being an integer.
    if (Status checked = check_arguments(signature, nlohmann::json::array({arg(args, 0)})); !checked.ok())
        return responder.reject(checked.error().message);
    const nlohmann::json& properties = arg(args, 0);
    const nlohmann::json& made_up = arg(args, 1);
    // An id in the properties wins; otherwise the made-up number is taken, but never for a lazy
    // background, so such an extension without an id is refused.
    nlohmann::json id = properties.value("id", nlohmann::json());
    if (id.is_null() && !lazy_background(caller.extension.extension) && made_up.is_number_integer())
        id = made_up;
    if (id.is_null())
        return responder.reject("Extensions using event pages or Service Workers must pass an id parameter to chrome.contextMenus.create");
    answer(host, caller.key.extension, items_of(host).create(caller.key.extension, id, properties), responder);
}

void menus_update(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (!admitted(caller, "update", responder))
        return;
    const Signature signature{"contextMenus.update", {{"id", id_shape()}, {"updateProperties", properties_shape(false)}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    answer(host, caller.key.extension, items_of(host).update(caller.key.extension, arg(args, 0), arg(args, 1)), responder);
}

void menus_remove(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (!admitted(caller, "remove", responder))
        return;
    const Signature signature{"contextMenus.remove", {{"menuItemId", id_shape()}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    answer(host, caller.key.extension, items_of(host).remove(caller.key.extension, arg(args, 0)), responder);
}

void menus_remove_all(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (!admitted(caller, "removeAll", responder))
        return;
    if (Status checked = check_arguments({"contextMenus.removeAll", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    // Answered as a success so the page menus are updated and an empty list is kept.
    items_of(host).remove_all(caller.key.extension);
    answer(host, caller.key.extension, {}, responder);
}

const Method methods[] = {
    {"contextMenus.create", From::Pages, false, "", menus_create},
    {"contextMenus.update", From::Pages, false, "", menus_update},
    {"contextMenus.remove", From::Pages, false, "", menus_remove},
    {"contextMenus.removeAll", From::Pages, false, "", menus_remove_all},
};

// The extensions in the order of their folders, with their names.
std::vector<std::pair<std::string, std::string>> named_extensions(Host& host)
{
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& [id, loaded] : host.extensions())
        named.emplace_back(id, loaded.extension.name.empty() ? id : loaded.extension.name);
    return named;
}

} // namespace

std::span<const Method> menu_methods()
{
    return methods;
}

namespace {

// Whether the host gave the page menus its source.
struct MenusConnected {
    // Kept in the host's namespace state, so page menus get their source once per host.
    bool done = false;
};

// The items the extension kept at an earlier start come back, unless it was installed or updated
// since: then it makes them again.
void restore_items(Host& host, const LoadedExtension& loaded)
{
    auto file = items_file(host, loaded);
    if (!file || !may_use_menus(loaded))
        return;
    // A missing file is silent; any other read failure, unparsable text or a non-object falls
    // through to the log line.
    auto text = read_state_file(*file, max_items_file_size);
    if (!text.ok() && text.error().kind == ErrorKind::NotFound)
        return;
    // Parsing without exceptions yields a discarded value, which is not an object, on bad text.
    auto kept = text.ok() ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!kept.is_object()) {
        std::fprintf(stderr, "[Trov] Could not read the menu items of the extension %s\n", loaded.extension.id.c_str());
        return;
    }
    // A missing version reads as null and never equals the extension's version string, so such a
    // file is ignored.
    if (kept.value("version", nlohmann::json()) != loaded.extension.version)
        return;
    items_of(host).restore(loaded.extension.id, kept.value("items", nlohmann::json()));
    changed(host);
}

} // namespace

void menus_loaded(Host& host, LoadedExtension& loaded)
{
    restore_items(host, loaded);
    // Connected for the first extension whatever its permissions: one may be granted
    // "contextMenus" later.
    auto& connected = host.namespace_state<MenusConnected>();
    shell::PageMenus* menus = host.controller() ? host.controller()->page_menus() : nullptr;
    // When no page menus exist yet, `done` stays false and a later load tries again.
    if (connected.done || !menus)
        return;
    connected.done = true;
    // The closures hold a weak pointer; once the extension system or its host is gone, menus get
    // no entries and choices do nothing.
    std::weak_ptr<ExtensionSystem> system = host.app().state<ExtensionSystem>();
    menus->set_source({
        [system](const shell::PageMenuClick& click) {
            auto held = system.lock();
            if (!held || !held->host)
                return std::vector<shell::PageMenuEntry>();
            return items_of(*held->host).entries(named_extensions(*held->host), click);
        },
        [system](const shell::PageMenuClick& click, uint64_t command) {
            auto held = system.lock();
            if (!held || !held->host)
                return;
            Host& host = *held->host;
            auto clicked = items_of(host).choose(command, click);
            if (!clicked)
                return;
            LoadedExtension* loaded = host.extension(clicked->extension);
            if (!loaded)
                return;
            // Choosing an item invokes the extension: with "activeTab" it may read the tab.
            nlohmann::json tab;
            // With no tab on the click, or one the host no longer knows, the event gets a null tab
            // and `active_tab` is left alone.
            if (auto found = click.tab ? host.tabs().find(*click.tab) : std::nullopt) {
                loaded->active_tab = found->id;
                tab = tab_for_extension(*loaded, host.tabs().describe(*found));
            }
            host.broadcast(clicked->extension, "contextMenus.onClicked", nlohmann::json::array({clicked->info, tab}), true);
            // Only checkable items get "checked", so only their clicks change state that must be
            // kept.
            if (clicked->info.contains("checked"))
                keep_items(host, clicked->extension);
        },
    });
}

} // namespace trov::extensions
