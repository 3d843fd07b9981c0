#pragma once

// The contextMenus namespace, also named menus (menus.cpp): items that extensions add to the
// page's context menu, shown where their contexts and address patterns say, and onClicked.

#include "app/extensions/api_table.h"
#include "app/extensions/match_pattern.h"
#include "shell/page_menus.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trov::extensions {

std::span<const Method> menu_methods();
// Puts the extensions' items into the page's context menu, once one may have items.
void menus_loaded(Host&, LoadedExtension&);

struct MenuItem {
    // A text as the extension gave it, or a whole number that its page made up.
    nlohmann::json id;
    // The parent's id; null at the top.
    nlohmann::json parent;
    std::string type = "normal";
    std::string title;
    std::vector<std::string> contexts{"page"};
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<MatchPattern> document_patterns;
    std::vector<MatchPattern> target_patterns;
};

// The most items one extension may have.
inline constexpr size_t max_menu_items = 1000;

// The items of every extension, and the menu they make for one click.
class MenuItems {
public:
    // As contextMenus.create, update, remove and removeAll do it, once the arguments have their
    // shape; the error is the browser's text.
    Status create(const std::string& extension, const nlohmann::json& id, const nlohmann::json& properties);
    Status update(const std::string& extension, const nlohmann::json& id, const nlohmann::json& properties);
    Status remove(const std::string& extension, const nlohmann::json& id);
    void remove_all(const std::string& extension);
    const std::vector<MenuItem>& items_of(const std::string& extension) const;

    // The extension's items as properties that `restore` makes again, in an order in which
    // every parent comes before its children.
    nlohmann::json saved(const std::string& extension) const;
    // Makes the saved items again; what no longer reads as an item is left out.
    void restore(const std::string& extension, const nlohmann::json& saved);

    // The entries for a click: each extension's items that show there, under an entry with the
    // extension's name when it has more than one at the top. `extensions` gives the order and
    // the names.
    std::vector<shell::PageMenuEntry> entries(const std::vector<std::pair<std::string, std::string>>& extensions, const shell::PageMenuClick&);
    // The user chose an entry of the last menu: the extension and what onClicked tells it (a
    // checkbox or radio item changes as it says); none for a command of no item that is there.
    struct Clicked {
        std::string extension;
        nlohmann::json info;
    };
    std::optional<Clicked> choose(uint64_t command, const shell::PageMenuClick&);

    // The kinds of element ("link", "image", "video", "audio") on which some item may show.
    std::vector<std::string> element_contexts() const;

private:
    MenuItem* find(const std::string& extension, const nlohmann::json& id);
    Status apply(const std::string& extension, MenuItem&, const nlohmann::json& properties, bool creating);
    std::optional<shell::PageMenuEntry> entry(const std::string& extension, const MenuItem&, const shell::PageMenuClick&,
        const std::vector<std::string>& contexts);
    void check_in_group(const std::string& extension, const MenuItem&);

    std::map<std::string, std::vector<MenuItem>> m_items;
    // The commands of the last menu: extension and item id.
    std::map<uint64_t, std::pair<std::string, nlohmann::json>> m_commands;
    uint64_t m_next_command = 1;
};

} // namespace trov::extensions
