#pragma once

// The window shell's path commands ("plugin:path|..."): the user's and the application's folders
// by name, and lexical operations on paths. None of them touches a file.

#include "shell/invoke.h"
#include "shell/invoke_args.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace trov::shell {

struct UserFolders;

// The folder of this name: "home", "desktop", "document", "download", "picture", "video",
// "audio", "public", "template", "data", "config", "cache", "temp", and the application's own
// "appData", "appConfig" and "appCache" (the user's data, config and cache folders joined with
// the identifier). An unknown name, or a folder this desktop does not name, is an error.
Result<std::filesystem::path> named_folder(const UserFolders&, std::string_view identifier, std::string_view name);

// POSIX paths, taken as text: "." and ".." resolved lexically, repeated and trailing "/" dropped.
std::string normalize_path(std::string_view path);
std::string dirname_of(std::string_view path);
std::string basename_of(std::string_view path, std::string_view extension = {});
std::string extname_of(std::string_view path);

// Answers a "plugin:path|<name>" command.
void path_command(App&, const std::string& name, const Args&, Responder&);

} // namespace trov::shell
