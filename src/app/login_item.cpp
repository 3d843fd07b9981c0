/*
 * Builds an XDG autostart desktop entry for the running program and keeps the file on disk in line
 * with the launch-at-login setting. maintain_login_item resolves the executable through
 * /proc/self/exe and finds the entry's path under XDG_CONFIG_HOME or HOME/.config. It builds the
 * entry text only when the setting is on, then sync_login_item writes the file when its content
 * differs or unlinks it when the setting is off. Every failure is printed to stderr as one line
 * and start-up goes on.
 */
#include "app/login_item.h"

#include "base/files.h"
#include "base/text.h"
#include "shell/shell_config.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace trov {

namespace {

// A value of the desktop entry's string type.
std::string escape_string_value(std::string_view text)
{
    // Backslash, newline, carriage return and tab become two-character escapes; for example a\b
    // becomes a\\b, and every other byte is copied unchanged.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument of the Exec key: quoted when it holds a reserved character, with the quoting
// rule's escapes, then "%" doubled so it is not read as a field code.
std::string quote_exec_argument(std::string_view argument)
{
    // Quotes are added only when a reserved character is present: "/opt/trov" stays bare, while
    // "/opt/my app/trov" is quoted because of its space.
    bool needs_quotes = argument.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string_view::npos;
    std::string quoted;
    if (needs_quotes)
        quoted += '"';
    for (char c : argument) {
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        // "%" is doubled whether or not the argument is quoted, so "50%" becomes "50%%".
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    if (needs_quotes)
        quoted += '"';
    // The quoted argument is then escaped once more as a string value, which doubles the quoting's
    // backslashes: "/a$b" becomes "/a\$b" in quotes, then "/a\\$b" in the file.
    return escape_string_value(quoted);
}

} // namespace

Result<std::string> autostart_entry(std::string_view identifier, std::string_view executable)
{
    std::string path = to_valid_utf8(executable);
    // A line break would end the Exec line early, so a path holding one is refused rather than
    // written.
    if (path.find_first_of("\n\r") != std::string::npos)
        return make_error("the program's path holds a line break", ErrorKind::InvalidInput);
    std::string entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + escape_string_value(to_valid_utf8(identifier)) + "\n";
    entry += "Exec=" + quote_exec_argument(path) + "\n";
    entry += "Terminal=false\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    return entry;
}

Result<std::optional<std::filesystem::path>> login_item_path(std::string_view identifier, const GetEnv& getenv)
{
    // The identifier becomes the file name, so it is checked before any path is built.
    if (!shell::is_safe_identifier(identifier))
        return make_error("the identifier `" + std::string(identifier) + "` cannot name a file", ErrorKind::InvalidInput);
    auto home = getenv("HOME");
    // With no HOME there is nowhere to put the file; the empty optional tells the caller to skip
    // quietly.
    if (!home)
        return std::optional<std::filesystem::path>();
    std::filesystem::path config = std::filesystem::path(*home) / ".config";
    // XDG_CONFIG_HOME is used only when it is set, not empty and absolute; a relative value such
    // as "cfg" is ignored in favour of HOME/.config.
    if (auto xdg = getenv("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        config = *xdg;
    return std::optional<std::filesystem::path>(config / "autostart" / (std::string(identifier) + ".desktop"));
}

Status sync_login_item(const std::filesystem::path& path, bool enabled, std::string_view entry)
{
    if (!enabled) {
        // A file that is already absent (ENOENT) counts as removed, so turning the setting off
        // twice succeeds.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return errno_error("", errno);
        return {};
    }
    // A failed read or a different content falls through to rewriting the file; an identical file
    // is left alone.
    if (auto current = read_state_file(path, entry.size()); current.ok() && *current == entry)
        return {};
    return write_file_atomic(path, entry);
}

Result<std::filesystem::path> current_executable()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return make_error(ec.message());
    return path;
}

void maintain_login_item(std::string_view identifier, bool launch_at_login, const GetEnv& getenv)
{
    auto executable = current_executable();
    if (!executable.ok()) {
        std::fprintf(stderr, "[Trov] Failed to resolve the executable for its login item: %s\n", executable.error().message.c_str());
        return;
    }
    auto report = [](const Error& error) { std::fprintf(stderr, "[Trov] Failed to update the login item: %s\n", error.message.c_str()); };
    auto path = login_item_path(identifier, getenv);
    if (!path.ok())
        return report(path.error());
    // No HOME: nothing is done and nothing is reported.
    if (!*path)
        return;
    std::string entry;
    // When the setting is off the entry stays empty; sync_login_item does not read it on that
    // path.
    if (launch_at_login) {
        auto text = autostart_entry(identifier, executable->string());
        if (!text.ok())
            return report(text.error());
        entry = std::move(text).value();
    }
    if (Status status = sync_login_item(**path, launch_at_login, entry); !status.ok())
        report(status.error());
}

} // namespace trov
