/*
 * Answers a page's path commands with lexical work on POSIX path text, and touches no file. Named
 * folders come from the App's user folders and the configured identifier. Each argument is checked
 * through Args, and the first failure is sent to the Responder as a rejection. Every command that
 * builds a path sends its result through normalize_path. So resolve_directory, join and resolve
 * return paths with no ".", no repeated "/" and no trailing "/".
 */
#include "shell/path_commands.h"

#include "shell/app.h"

#include <array>
#include <vector>

namespace trov::shell {

namespace {

using Folder = std::optional<std::filesystem::path>;

// Both a missing folder and an empty path count as unknown, and give a NotFound error that names
// the folder.
Result<std::filesystem::path> known(const Folder& folder, std::string_view name)
{
    if (!folder || folder->empty())
        return make_error("The " + std::string(name) + " folder is not known on this desktop", ErrorKind::NotFound);
    return *folder;
}

// Turns an empty path into no folder, so "data", "config" and "cache" with an empty path become
// NotFound errors. The app folders built on them do too.
Folder folder_of(const std::filesystem::path& path)
{
    return path.empty() ? std::nullopt : Folder(path);
}

// Joins the identifier under the folder, so "/d" with "id" gives "/d/id". No folder stays no
// folder.
Folder under(const Folder& folder, std::string_view identifier)
{
    return folder ? Folder(*folder / std::string(identifier)) : std::nullopt;
}

// The last component of a path without its trailing "/".
std::string_view last_component(std::string_view path)
{
    // Trailing slashes are trimmed down to a lone "/", which has no last component. So "a/b//"
    // gives "b", while "/" and "//" give empty.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    if (path == "/")
        return {};
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The whole list is rejected at the first item that is not a string.
Result<std::vector<std::string>> string_list(const Args& args, std::string_view key)
{
    nlohmann::json value = TROV_TRY(args.value(key));
    if (!value.is_array())
        return args.invalid(key, "invalid type: " + describe_json(value) + ", expected a sequence");
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string())
            return args.invalid(key, "invalid type: " + describe_json(item) + ", expected a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace

Result<std::filesystem::path> named_folder(const UserFolders& folders, std::string_view identifier, std::string_view name)
{
    // The table is rebuilt on each call, so every folder, "temp" included, is worked out even when
    // another name is asked for. Its order also sets the order of names in the error.
    const std::array<std::pair<std::string_view, Folder>, 17> table{{
        {"home", folders.home},
        {"desktop", folders.desktop},
        {"document", folders.documents},
        {"download", folders.downloads},
        {"picture", folders.pictures},
        {"video", folders.videos},
        {"audio", folders.music},
        {"public", folders.public_share},
        {"template", folders.templates},
        {"data", folder_of(folders.data)},
        {"config", folder_of(folders.config)},
        {"cache", folder_of(folders.cache)},
        {"temp", Folder(std::filesystem::temp_directory_path())},
        {"appData", under(folder_of(folders.data), identifier)},
        {"appConfig", under(folder_of(folders.config), identifier)},
        {"appCache", under(folder_of(folders.cache), identifier)},
        {"runtime", folders.runtime},
    }};
    for (const auto& [known_name, folder] : table) {
        if (known_name == name)
            return known(folder, name);
    }
    // Lists every known name joined by "|", as in "home|desktop|...|runtime".
    std::string names;
    for (const auto& [known_name, folder] : table)
        names += (names.empty() ? "" : "|") + std::string(known_name);
    return make_error("Unknown directory '" + std::string(name) + "' (expected " + names + ")", ErrorKind::InvalidInput);
}

std::string normalize_path(std::string_view path)
{
    if (path.empty())
        return ".";
    bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Using "<=" lets the part after the last "/" be read. When end reaches the size, start moves
    // past it and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        // A ".." removes the previous kept part. At the start of a relative path it is kept, so
        // "../.." and "a/../../b" give "../.." and "../b". At the root of an absolute path it is
        // dropped, so "/../a" gives "/a".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    // A path that loses every part, such as "a/..", gives "." when relative and "/" when absolute.
    return out.empty() ? "." : out;
}

// Examples: "/a/b/" gives "/a", "a//b" gives "a" after the parent's own trailing slashes are
// trimmed, "/a" and "/" give "/", and "a" and "" give ".".
std::string dirname_of(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.ends_with('/'))
        parent.remove_suffix(1);
    return std::string(parent);
}

std::string basename_of(std::string_view path, std::string_view extension)
{
    std::string_view name = last_component(path);
    // The extension is removed only from a longer name: "a.txt" with ".txt" gives "a", but ".txt"
    // stays ".txt".
    if (!extension.empty() && name.size() > extension.size() && name.ends_with(extension))
        name.remove_suffix(extension.size());
    return std::string(name);
}

std::string extname_of(std::string_view path)
{
    std::string_view name = last_component(path);
    // The last dot decides, so "a.tar.gz" gives ".gz" and "a." gives ".".
    size_t dot = name.rfind('.');
    // A leading dot names a hidden file; it starts no extension.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot));
}

void path_command(App& app, const std::string& name, const Args& args, Responder& responder)
{
    if (name == "resolve_directory") {
        auto directory = args.string("directory");
        if (!directory.ok())
            return responder.reject(directory.error().message);
        auto path = args.optional_string("path");
        if (!path.ok())
            return responder.reject(path.error().message);
        auto folder = named_folder(app.user_folders(), app.context().config.identifier, *directory);
        if (!folder.ok())
            return responder.reject(folder.error().message);
        // The path is added as text and then normalized. So "/h" with "/x" becomes "/h/x", and
        // "/h" with "../x" becomes "/x".
        std::string resolved = folder->string();
        if (*path && !(*path)->empty())
            resolved += "/" + **path;
        return responder.resolve(normalize_path(resolved));
    }
    if (name == "join" || name == "resolve") {
        auto paths = string_list(args, "paths");
        if (!paths.ok())
            return responder.reject(paths.error().message);
        // `resolve` starts from the program's working folder, and an absolute part starts over.
        std::string joined;
        if (name == "resolve") {
            std::error_code ec;
            joined = std::filesystem::current_path(ec).string();
            if (ec)
                return responder.reject("The working folder is not known: " + ec.message());
        }
        for (const auto& part : *paths) {
            if (part.empty())
                continue;
            // Under resolve, ["a", "/b", "c"] gives "/b/c". Under join it gives "a/b/c", because
            // the doubled "/" is normalized away. Empty parts add nothing.
            if (name == "resolve" && part.starts_with('/'))
                joined.clear();
            joined += (joined.empty() ? "" : "/") + part;
        }
        return responder.resolve(normalize_path(joined));
    }
    // The rest take one path.
    using Operation = std::string (*)(std::string_view);
    // Commands that take just one "path" argument. basename also reads "ext", so it is handled
    // below.
    const std::array<std::pair<std::string_view, Operation>, 3> operations{{
        {"normalize", normalize_path},
        {"dirname", dirname_of},
        {"extname", extname_of},
    }};
    for (const auto& [operation_name, operation] : operations) {
        if (name != operation_name)
            continue;
        auto path = args.string("path");
        if (!path.ok())
            return responder.reject(path.error().message);
        return responder.resolve(operation(*path));
    }
    if (name == "basename" || name == "is_absolute") {
        auto path = args.string("path");
        if (!path.ok())
            return responder.reject(path.error().message);
        // Only a leading "/" counts, so "./a" and "~" are relative.
        if (name == "is_absolute")
            return responder.resolve(path->starts_with('/'));
        auto extension = args.optional_string("ext");
        if (!extension.ok())
            return responder.reject(extension.error().message);
        return responder.resolve(basename_of(*path, extension->value_or("")));
    }
    responder.reject("Command plugin:path|" + name + " not found");
}

} // namespace trov::shell
