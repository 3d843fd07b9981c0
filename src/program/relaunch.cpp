/*
 * Starts a fresh copy of the running process. The arguments come from /proc/self/cmdline, the
 * executable from /proc/self/exe, and the environment from the current process; every descriptor
 * from 3 up is closed in the child.
 */
#include "program/relaunch.h"

#include "base/files.h"

#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace trov {

Status start_program_again()
{
    auto cmdline = read_file("/proc/self/cmdline");
    if (!cmdline.ok())
        return make_error("the program's arguments are unknown: " + cmdline.error().message);
    std::vector<std::string> arguments;
    // cmdline ends each argument with a NUL, so "a\0b\0" gives "a" and "b"; after the last NUL,
    // start lands at the size and the loop stops without adding an empty argument.
    for (size_t start = 0; start < cmdline->size();) {
        size_t end = cmdline->find('\0', start);
        if (end == std::string::npos)
            end = cmdline->size();
        arguments.push_back(cmdline->substr(start, end - start));
        start = end + 1;
    }
    if (arguments.empty())
        return make_error("the program's arguments are unknown");
    // The pointers point into arguments, which must outlive the spawn; the list ends with the null
    // that posix_spawn requires.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes descriptors 3 and up in the child, so only standard input, output and error reach it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // The executable this process runs, even when its file has been replaced since it started.
    int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code instead of setting errno, so that code is what gets
    // reported.
    if (error != 0)
        return errno_error("Failed to start the program again", error);
    return {};
}

} // namespace trov
