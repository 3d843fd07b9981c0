// The folder of one engine test process under TMPDIR. It goes when the test ends, however the
// test was started: WebKit's helper processes outlive the test process for a moment and may still
// write into it, so it is removed again once they are gone; the folder of a test that was killed
// (a time-out) goes at the next start.
#include "engine_support.h"

#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trov::engine {

namespace {

constexpr std::string_view folder_prefix = "trov-engine-";

// The state letter of a process from its /proc stat line, or 0 when it is gone.
char process_state(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // The command name in parentheses may hold anything; the state follows its last ')'.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// A zombie has ended: it only waits for its parent to collect it.
bool process_runs(const std::string& pid)
{
    char state = process_state(pid);
    return state != 0 && state != 'Z';
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Folders of earlier test processes of this user that are gone.
void remove_stale_folders(const std::filesystem::path& base)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(folder_prefix))
            continue;
        std::string pid = name.substr(folder_prefix.size());
        struct stat info {};
        if (!all_digits(pid) || ::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        if (!process_runs(pid))
            std::filesystem::remove_all(entry.path(), ec);
    }
}

// The processes this one started and that have not ended yet.
std::vector<std::string> child_processes()
{
    std::vector<std::string> children;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string pid = entry.path().filename().string();
        if (!all_digits(pid))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // ") <state> <parent pid> ..."
        std::string rest = line.substr(close + 1);
        char state = 0;
        long parent = 0;
        if (std::sscanf(rest.c_str(), " %c %ld", &state, &parent) == 2 && std::to_string(parent) == self && state != 'Z')
            children.push_back(pid);
    }
    return children;
}

// Starts a small shell that waits, at most 30 seconds, until this process and its children have
// ended, then removes the folder. It keeps this process's output open, so that a runner that
// reads it (ctest) also waits for it.
void remove_once_ended(const std::filesystem::path& folder)
{
    static const char* script = R"(folder=$1; shift
tries=0
while [ $tries -lt 600 ]; do
  running=
  for pid; do
    stat=
    { read -r stat < "/proc/$pid/stat"; } 2>/dev/null
    state=${stat##*") "}; state=${state%% *}
    if [ -n "$stat" ] && [ "$state" != Z ]; then running=1; fi
  done
  [ -z "$running" ] && break
  tries=$((tries + 1))
  sleep 0.05
done
rm -rf -- "$folder")";
    std::vector<std::string> args = {"sh", "-c", script, "sh", folder.string(), std::to_string(::getpid())};
    for (auto& child : child_processes())
        args.push_back(std::move(child));
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ);
}

} // namespace

const std::filesystem::path& test_folder()
{
    static const struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() / (std::string(folder_prefix) + std::to_string(::getpid()));
        Folder()
        {
            remove_stale_folders(path.parent_path());
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            remove_once_ended(path);
        }
    } folder;
    return folder.path;
}

} // namespace trov::engine
