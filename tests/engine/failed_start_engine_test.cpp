// A start that fails on a desktop, where whoever started the program from a menu sees no
// terminal: the reason is shown in a message dialog as well as on standard error, and the
// program ends with the failure's status once the dialog is closed.

#include "base/files.h"
#include "engine_support.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib's macros would hide names of the shell.
#undef Status
#undef None

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

extern char** environ;

using namespace trov;
using namespace trov::engine;

namespace {

// The display as another program sees it.
class Display_ {
public:
    Display_()
        : m_display(XOpenDisplay(nullptr))
    {
        // Windows of other programs come and go while they are looked at: an error about one
        // that is gone says nothing here, where Xlib's own handler would end the test.
        m_previous_handler = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~Display_()
    {
        if (m_display)
            XCloseDisplay(m_display);
        XSetErrorHandler(m_previous_handler);
    }
    bool ok() const { return m_display != nullptr; }

    // A shown top-level window of the process `pid`, with its title.
    std::optional<std::pair<Window, std::string>> shown_window_of(pid_t pid)
    {
        ::Window root_return = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        std::optional<std::pair<Window, std::string>> found;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root_return, &parent, &children, &count))
            return found;
        Atom pid_atom = XInternAtom(m_display, "_NET_WM_PID", False);
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) {
                char* name = nullptr;
                XFetchName(m_display, children[i], &name);
                found.emplace(children[i], name ? name : "");
                if (name)
                    XFree(name);
            }
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

private:
    ::Display* m_display;
    XErrorHandler m_previous_handler = nullptr;
};

TEST(FailedStart, TheReasonIsShownInADialogAndTheProgramEndsOnceItIsClosed)
{
    auto root = isolate_user_folders();
    // The user's data folder cannot hold the program's: a file stands where it would be.
    ASSERT_TRUE(write_file_atomic(root / "blocked", "not a folder").ok());
    ::setenv("XDG_DATA_HOME", (root / "blocked").c_str(), 1);
    Display_ display;
    ASSERT_TRUE(display.ok());

    auto errors = root / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t program = 0;
    char* argv[] = {const_cast<char*>(TROV_FIXTURE_PROGRAM), nullptr};
    ASSERT_EQ(posix_spawn(&program, TROV_FIXTURE_PROGRAM, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    auto ended = [&] { return status != -1 || ::waitpid(program, &status, WNOHANG) == program; };

    std::optional<std::pair<Window, std::string>> dialog;
    bool shown = wait_until([&] { return (dialog = display.shown_window_of(program)) || ended(); });
    if (!shown || !dialog) {
        ::kill(program, SIGKILL);
        ::waitpid(program, &status, 0);
        FAIL() << "no dialog was shown; the program wrote:\n" << read_file(errors).value_or("");
    }
    EXPECT_EQ(dialog->second, "Trov Engine Fixture");
    // The dialog waits for the user.
    EXPECT_FALSE(ended());

    display.close(dialog->first);
    bool closed = wait_until(ended);
    if (!closed) {
        ::kill(program, SIGKILL);
        ::waitpid(program, &status, 0);
    }
    ASSERT_TRUE(closed) << "the program did not end with its dialog";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string written = read_file(errors).value_or("");
    EXPECT_NE(written.find("Failed to setup app: Can't create dir " + (root / "blocked").string()), std::string::npos) << written;
}

} // namespace
