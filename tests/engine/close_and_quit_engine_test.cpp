// Closing a window and quitting always work, whatever its page does: a page that asks again as
// soon as it is answered (an alert or confirm loop) or that hangs. Under a real window manager,
// with keys typed on the display: Control+Q ends the program within seconds, and the window
// manager's close puts the window away without its dialog coming back on its own.

#include "app/desktop_services.h"
#include "desktop_support.h"
#include "dialog_support.h"
#include "engine_support.h"
#include "keyboard.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace trov;
using namespace trov::engine;
using namespace std::chrono_literals;

namespace {

enum class PageKind { AlertLoop, ConfirmLoop, Hangs };
enum class Ending { ControlQ, WindowManagerClose };

struct Case {
    PageKind page;
    Ending ending;
};

std::string name_of(const ::testing::TestParamInfo<Case>& info)
{
    const char* page[] = {"AlertLoop", "ConfirmLoop", "HungPage"};
    const char* ending[] = {"ControlQ", "WindowManagerClose"};
    return std::string(page[int(info.param.page)]) + "EndedBy" + ending[int(info.param.ending)];
}

const char* start_script(PageKind page)
{
    switch (page) {
    case PageKind::AlertLoop:
        return "setTimeout(() => { for (;;) alert('again'); }, 0); 0";
    case PageKind::ConfirmLoop:
        return "setTimeout(() => { for (;;) confirm('stay?'); }, 0); 0";
    case PageKind::Hangs:
        break;
    }
    return "setTimeout(() => { for (;;) {} }, 0); 0";
}

// Whether the page no longer answers a script within half a second.
bool page_hangs(WebKitWebView* view)
{
    auto answered = std::make_shared<bool>(false);
    webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> held(static_cast<std::shared_ptr<bool>*>(data));
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            **held = true;
        },
        new std::shared_ptr<bool>(answered));
    return !wait_until([&] { return *answered; }, 500ms);
}

// Ends this test's web processes that are still there after the program: one that hangs, or
// waits in a page's dialog, would otherwise run on until the engine's own watchdog ends it ten
// seconds later.
void end_left_web_processes()
{
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t open = stat.find('(');
        size_t end = stat.rfind(')');
        if (open == std::string::npos || end == std::string::npos)
            continue;
        char state = 0;
        pid_t parent = 0;
        if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) != 2 || parent != ::getpid())
            continue;
        if (stat.compare(open + 1, 6, "WebKit") != 0)
            continue;
        pid_t pid = pid_t(std::stol(name));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

bool any_dialog_shown()
{
    return find_dialog() != nullptr;
}

class CloseAndQuit : public ::testing::TestWithParam<Case> { };

TEST_P(CloseAndQuit, AlwaysWork)
{
    const Case c = GetParam();
    isolate_user_folders();
    ASSERT_TRUE(use_private_display());
    WindowManager window_manager;
    ASSERT_TRUE(window_manager.ok());
    ChangedPackage changed(nlohmann::json::object());
    changed.serve({{"index.html", "<!doctype html><title>Asks</title><p id=\"ready\">asks again and again</p>"}});

    // However the driver leaves, the program ends: by itself within seconds, or by this.
    static bool gave_up = false;
    guint give_up = g_timeout_add_seconds(30, [](gpointer) -> gboolean {
        gave_up = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    std::optional<std::chrono::steady_clock::time_point> quit_pressed;
    // The real program's desktop: its menu holds Quit and Close Window.
    RunOptions options = private_instance();
    options.services = desktop_services();

    int status = run_package(
        changed.package,
        [&] {
            auto main = wait_for_page("trov");
            ASSERT_TRUE(main);
            GtkWindow* window = toplevel_of(main);
            ASSERT_TRUE(wait_until([&] { return gtk_window_is_active(window); })) << "the window manager never focused the window";
            run_script(main->webview(), start_script(c.page));
            if (c.page == PageKind::Hangs) {
                ASSERT_TRUE(wait_until([&] { return page_hangs(main->webview()); }));
                ASSERT_EQ(gtk_window_get_focus(window), GTK_WIDGET(main->webview()));
            } else {
                GtkDialog* dialog = wait_for_dialog(window);
                ASSERT_TRUE(dialog);
                ASSERT_TRUE(wait_until([&] { return gtk_window_is_active(GTK_WINDOW(dialog)); })) << "the dialog never had the focus";
            }

            if (c.ending == Ending::ControlQ) {
                // In the dialog, or in a window whose page never answers the key.
                press_on_display(GDK_KEY_q, GDK_CONTROL_MASK);
                quit_pressed = std::chrono::steady_clock::now();
                // The program must end by itself now.
                return;
            }

            FinishOnExit finish;
            close_through_window_manager(window);
            ASSERT_TRUE(wait_until([&] { return !main->is_visible().value_or(true); }, 5s)) << "the window manager's close did nothing";
            // The main window only hides; what its page asks next waits for it, and does not bring
            // it back, nor shows on its own.
            EXPECT_FALSE(wait_until([&] { return any_dialog_shown() || main->is_visible().value_or(false); }, 1500ms));
            if (c.page == PageKind::Hangs)
                return;
            EXPECT_TRUE(page_blocked(main)) << "the page's next question waits for its window";
            // Once the user brings the window back, the question is there again, above it.
            ASSERT_TRUE(main->show().ok());
            GtkDialog* next = wait_for_dialog(window);
            ASSERT_TRUE(next);
            EXPECT_TRUE(wait_until([&] { return stacking_place(GTK_WIDGET(next)) > stacking_place(GTK_WIDGET(window)); }));
        },
        std::move(options));
    end_left_web_processes();
    if (!gave_up)
        g_source_remove(give_up);
    EXPECT_FALSE(gave_up) << "the program did not end";
    EXPECT_EQ(status, 0);
    if (c.ending == Ending::ControlQ) {
        ASSERT_TRUE(quit_pressed);
        EXPECT_LT(std::chrono::steady_clock::now() - *quit_pressed, 10s) << "Control+Q took too long";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, CloseAndQuit,
    ::testing::Values(Case{PageKind::AlertLoop, Ending::ControlQ}, Case{PageKind::AlertLoop, Ending::WindowManagerClose},
        Case{PageKind::ConfirmLoop, Ending::ControlQ}, Case{PageKind::ConfirmLoop, Ending::WindowManagerClose},
        Case{PageKind::Hangs, Ending::ControlQ}, Case{PageKind::Hangs, Ending::WindowManagerClose}),
    name_of);

} // namespace
