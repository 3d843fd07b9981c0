#pragma once

// Helpers for tests that run the real program in WebKitGTK: waiting on the main loop, finding the
// shell's windows and running scripts in their pages.

#include "app/run.h"
#include "shell/gtk/gtk_window.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace trov::engine {

// This test process's own folder under TMPDIR; it goes when the process ends.
const std::filesystem::path& test_folder();

// Points HOME and the XDG folders at a fresh folder of the test folder, before anything reads
// them.
std::filesystem::path isolate_user_folders();

// Runs the main loop until `predicate` holds or the time is up. The time is generous: the wait ends
// as soon as the predicate holds, and a busy machine or the sanitizer build can be slow.
bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::shared_ptr<shell::gtk::GtkShellWindow> find_window(const std::string& label);

// Waits until the window of this label exists and shows a finished page at `url`.
std::shared_ptr<shell::gtk::GtkShellWindow> wait_for_page(const std::string& label, const std::string& url = "trov://localhost/index.html");

// The JSON text of the script's value, or none when it threw or timed out.
std::optional<std::string> run_script(WebKitWebView*, const std::string& script);
// The same in the named script world (the page's own world when `world` is empty).
std::optional<std::string> run_in_world(WebKitWebView*, const std::string& world, const std::string& script);

// Runs the packaged fixture program in this process. `driver` runs once the event loop runs and
// must end with `finish()`. Answers the program's exit status.
int run_fixture(std::function<void()> driver, RunOptions options = {});
// The same with a package of the test's own.
int run_package(const Package&, std::function<void()> driver, RunOptions options = {});
void finish();

// Ends the program's event loop however a driver leaves.
struct FinishOnExit {
    ~FinishOnExit() { finish(); }
};

// Options with a single-instance socket of this test process's own, so that tests running at
// the same time never meet.
RunOptions private_instance();
// The same, for a user who reads this language (a LANG value).
RunOptions in_language(const char* lang);

// The size the window of the shell was built with (width, height).
std::pair<int, int> default_size_of(const std::shared_ptr<shell::gtk::GtkShellWindow>&);

// Whether the page shows a toast with exactly this text.
bool toast_shown(WebKitWebView*, const std::string& text);

// Starts a call in the page and answers "ok:<value as JSON>" or "error:<text>" once it settles.
std::optional<std::string> page_call(WebKitWebView*, const std::string& call);

} // namespace trov::engine
