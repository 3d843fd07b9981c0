// The commands namespace: the extensions' suggested keys become the application's key commands,
// one list for all extensions, set again whenever an extension loads.

#include "app/extensions/commands_api.h"

#include "app/extensions/action_api.h"
#include "app/extensions/api_args.h"
#include "app/extensions/tabs_api.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace trov::extensions {

namespace {

// Browsers give an extension at most four shortcuts.
constexpr size_t max_shortcuts = 4;

// One entry under "commands" in a manifest. `accelerator` and `shortcut` are set together and
// cleared together, so an empty shortcut always means the command holds no key.
struct Command {
    std::string name;
    std::string description;
    // The key as getAll shows it; empty when the command has none.
    std::string shortcut;
    std::optional<shell::Accelerator> accelerator;
};

// Kept per host through namespace_state. The order decides who keeps a contested key: an extension
// that comes earlier keeps it.
struct CommandsState {
    // By extension, in the order the extensions loaded.
    std::vector<std::pair<std::string, std::vector<Command>>> extensions;
};

// The id of a key command: the extension and the command, which holds no line break.
std::string command_id(const std::string& extension, const std::string& command)
{
    // For the extension "abc" and the command "run" the id is "abc\nrun"; the key callback and the
    // refused list split it again at the first line break.
    return extension + "\n" + command;
}

// The first name is the one from version 3; the other two are version 2's names for the same act.
bool is_execute_action(const std::string& name)
{
    return name == "_execute_action" || name == "_execute_browser_action" || name == "_execute_page_action";
}

// Rebuilds the one key list for all extensions and hands it to the desktop. Commands that lose a
// key, to an earlier extension or to the application, have it cleared in the state itself, so
// getAll then shows an empty shortcut for them.
void set_key_commands(Host& host)
{
    std::vector<shell::KeyCommand> keys;
    std::vector<std::string> used;
    for (auto& [extension, commands] : host.namespace_state<CommandsState>().extensions) {
        for (auto& command : commands) {
            if (!command.accelerator)
                continue;
            // A key taken by an extension loaded before stays with it.
            const std::string text = shell::accelerator_text(*command.accelerator);
            // If extension A loaded first with "Ctrl+Shift+Y" and B later suggests the same key,
            // B's command is logged and loses its key.
            if (std::find(used.begin(), used.end(), text) != used.end()) {
                std::fprintf(stderr, "[Trov] The key %s of the command %s of the extension %s is taken by another extension\n", text.c_str(),
                    command.name.c_str(), extension.c_str());
                command.accelerator.reset();
                command.shortcut.clear();
                continue;
            }
            used.push_back(text);
            keys.push_back({command_id(extension, command.name), *command.accelerator});
        }
    }
    // The callback holds only a weak reference. A press that comes after the extension system is
    // gone, or while it has no host, does nothing.
    std::weak_ptr<ExtensionSystem> system = host.app().state<ExtensionSystem>();
    auto refused = host.app().desktop().set_key_commands(keys, [system](const std::string& id) {
        auto held = system.lock();
        auto cut = id.find('\n');
        if (held && held->host && cut != std::string::npos)
            run_command(*held->host, id.substr(0, cut), id.substr(cut + 1));
    });
    // The ids the desktop returns are keys it keeps for the application; each matching command
    // loses its key, as a duplicate does above.
    for (const auto& id : refused) {
        auto cut = id.find('\n');
        const std::string extension = id.substr(0, cut);
        const std::string name = id.substr(cut + 1);
        for (auto& [owner, commands] : host.namespace_state<CommandsState>().extensions) {
            for (auto& command : commands) {
                if (owner == extension && command.name == name) {
                    std::fprintf(stderr, "[Trov] The key %s of the command %s of the extension %s is the application's own\n",
                        command.shortcut.c_str(), name.c_str(), extension.c_str());
                    command.accelerator.reset();
                    command.shortcut.clear();
                }
            }
        }
    }
}

// Takes no arguments. It lists only the calling extension's commands, including those without a
// key, which have an empty shortcut.
void get_all(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"commands.getAll", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [extension, commands] : host.namespace_state<CommandsState>().extensions) {
        if (extension != caller.key.extension)
            continue;
        for (const auto& command : commands)
            list.push_back({{"name", command.name}, {"description", command.description}, {"shortcut", command.shortcut}});
    }
    responder.resolve(std::move(list));
}

// Called from pages only, and it needs no permission.
const Method methods[] = {
    {"commands.getAll", From::Pages, false, "", get_all},
};

} // namespace

std::span<const Method> command_methods()
{
    return methods;
}

// Splits at '+': the last part is the key and the rest are modifiers. "Ctrl+Shift+Y" gives
// Control|Shift with the key "Y"; "Alt+Comma" gives Alt with ",". An empty text gives the key ""
// with no modifiers and fails the Ctrl-or-Alt rule.
Result<shell::Accelerator> command_key(std::string_view text)
{
    shell::Accelerator accelerator;
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t plus = text.find('+', start);
        parts.emplace_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    // The loop always pushes at least one part, so back() has a part to take.
    const std::string key = parts.back();
    parts.pop_back();
    // Browsers take media keys alone; this desktop leaves them to the media players.
    if (key.starts_with("Media"))
        return make_error("media keys are not taken here");
    for (const auto& part : parts) {
        // Unknown names map to 0. Other platforms' modifiers are checked first, so they get their
        // own error rather than "unknown modifier".
        uint8_t modifier = part == "Ctrl" ? shell::Accelerator::Control : part == "Alt" ? shell::Accelerator::Alt : part == "Shift" ? shell::Accelerator::Shift : 0;
        if (part == "Command" || part == "MacCtrl" || part == "Search")
            return make_error("the modifier " + part + " is not on this desktop");
        if (!modifier)
            return make_error("unknown modifier `" + part + "`");
        // "Ctrl+Ctrl+Y" fails here.
        if (accelerator.modifiers & modifier)
            return make_error("the modifier " + part + " is named twice");
        accelerator.modifiers |= modifier;
    }
    // Shift alone is not enough: "Shift+Y" is refused.
    if (!(accelerator.modifiers & (shell::Accelerator::Control | shell::Accelerator::Alt)))
        return make_error("a shortcut needs Ctrl or Alt");
    static const std::map<std::string, std::string> named{{"Comma", ","}, {"Period", "."}, {"Home", "Home"}, {"End", "End"}, {"PageUp", "PageUp"},
        {"PageDown", "PageDown"}, {"Space", "Space"}, {"Insert", "Insert"}, {"Delete", "Delete"}, {"Up", "Up"}, {"Down", "Down"}, {"Left", "Left"},
        {"Right", "Right"}};
    // Only upper-case letters are taken, so "Ctrl+y" ends as an unknown key.
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
        accelerator.key = key;
    } else if (auto it = named.find(key); it != named.end()) {
        accelerator.key = it->second;
    } else if (key.size() >= 2 && key[0] == 'F' && std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; })
        && std::stoi(key.substr(1)) >= 1 && std::stoi(key.substr(1)) <= 12) {
        accelerator.key = key;
    } else {
        return make_error("unknown key `" + key + "`");
    }
    return accelerator;
}

// A text value serves every platform. With an object, "linux" wins over "default": {"default":
// "Ctrl+Y", "linux": "Alt+Y"} gives "Alt+Y". Other platforms' entries are never read.
std::optional<std::string> suggested_key(const nlohmann::json& command)
{
    if (!command.is_object() || !command.contains("suggested_key"))
        return std::nullopt;
    const nlohmann::json& suggested = command["suggested_key"];
    if (suggested.is_string())
        return suggested.get<std::string>();
    if (!suggested.is_object())
        return std::nullopt;
    for (const char* platform : {"linux", "default"}) {
        if (suggested.contains(platform) && suggested[platform].is_string())
            return suggested[platform].get<std::string>();
    }
    return std::nullopt;
}

void commands_loaded(Host& host, LoadedExtension& loaded)
{
    const nlohmann::json& manifest = loaded.extension.manifest;
    // A missing or non-object "commands" leaves the extension's earlier entry in the state
    // untouched, and the key list is not set again.
    if (!manifest.is_object() || !manifest.contains("commands") || !manifest["commands"].is_object())
        return;
    std::vector<Command> commands;
    // Counts only keys that parse. Commands come in the object's iteration order, which for
    // nlohmann::json is sorted by name, so the fifth valid key in name order and later ones get
    // none.
    size_t with_keys = 0;
    for (const auto& [name, declared] : manifest["commands"].items()) {
        Command command;
        command.name = name;
        if (declared.is_object() && declared.contains("description") && declared["description"].is_string())
            command.description = declared["description"].get<std::string>();
        if (auto key = suggested_key(declared)) {
            auto parsed = command_key(*key);
            if (!parsed.ok()) {
                std::fprintf(stderr, "[Trov] The extension %s suggests the key %s for its command %s, which is not taken: %s\n", loaded.extension.id.c_str(),
                    key->c_str(), name.c_str(), parsed.error().message.c_str());
            } else if (++with_keys > max_shortcuts) {
                std::fprintf(stderr, "[Trov] The extension %s suggests more than %zu keys; the command %s gets none\n", loaded.extension.id.c_str(),
                    max_shortcuts, name.c_str());
            } else {
                command.accelerator = *parsed;
                command.shortcut = *key;
            }
        }
        // A command is kept even without a key, so getAll still lists it.
        commands.push_back(std::move(command));
    }
    auto& all = host.namespace_state<CommandsState>().extensions;
    // Drops any earlier entry of this extension and appends the new one. A reloaded extension
    // therefore moves to the end of the order, and its keys yield to every extension loaded before
    // it.
    std::erase_if(all, [&](const auto& entry) { return entry.first == loaded.extension.id; });
    all.emplace_back(loaded.extension.id, std::move(commands));
    set_key_commands(host);
}

void run_command(Host& host, const std::string& extension, const std::string& command)
{
    LoadedExtension* loaded = host.extension(extension);
    if (!loaded)
        return;
    // The execute-action names only choose the extension. They do not grant the active tab and do
    // not send onCommand.
    if (is_execute_action(command))
        return choose_extension(host, extension);
    // As a click on its button would, the command lets the extension act on the tab in front.
    host.grant_active_tab(extension);
    auto active = host.tabs().active();
    // The tab is null when no tab is active.
    nlohmann::json tab = active ? tab_for_extension(*loaded, host.tabs().describe(*active)) : nlohmann::json(nullptr);
    host.broadcast(extension, "commands.onCommand", nlohmann::json::array({command, tab}), true);
}

} // namespace trov::extensions
