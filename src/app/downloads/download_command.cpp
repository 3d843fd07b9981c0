#include "app/downloads/download_command.h"

#include "app/downloads/cookies.h"
#include "app/downloads/params.h"
#include "app/downloads/task.h"
#include "app/downloads/toasts.h"
#include "shell/invoke_args.h"

#include <condition_variable>
#include <map>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace trov {

namespace {

// How long a download waits for the main thread to read the web view's cookies.
constexpr auto cookie_wait = std::chrono::seconds(5);

// The web view's cookie store, read on the main thread while the download waits.
class WindowCookies final : public CookieSource {
public:
    WindowCookies(std::shared_ptr<shell::AppLifetime> lifetime, std::weak_ptr<shell::Window> window)
        : m_lifetime(std::move(lifetime))
        , m_window(std::move(window))
    {
    }

    std::optional<std::vector<Cookie>> all_cookies() override { return read(std::nullopt); }
    std::optional<std::vector<Cookie>> cookies_for_url(const Url& url) override { return read(url.text()); }

private:
    std::optional<std::vector<Cookie>> read(std::optional<std::string> url)
    {
        auto answer = std::make_shared<std::promise<std::optional<std::vector<Cookie>>>>();
        auto future = answer->get_future();
        bool posted = m_lifetime->use([&](shell::App& app) {
            app.main_thread().post([window = m_window, url, answer] {
                auto target = window.lock();
                if (!target || !target->is_alive()) {
                    answer->set_value(std::nullopt);
                    return;
                }
                target->get_cookies(url, [answer](Result<std::vector<Cookie>> cookies) {
                    answer->set_value(cookies.ok() ? std::optional(std::move(cookies).value()) : std::nullopt);
                });
            });
        });
        if (!posted || future.wait_for(cookie_wait) != std::future_status::ready)
            return std::nullopt;
        try {
            return future.get();
        } catch (const std::future_error&) {
            // The work was dropped unrun: the window or the application went first.
            return std::nullopt;
        }
    }

    std::shared_ptr<shell::AppLifetime> m_lifetime;
    std::weak_ptr<shell::Window> m_window;
};

// Runs on the download's worker, which holds the calling window by weak reference only and
// reaches it through the main thread (see shell::MainThread).
class WindowDownloadEnvironment final : public DownloadEnvironment {
public:
    WindowDownloadEnvironment(std::shared_ptr<shell::AppLifetime> lifetime, std::weak_ptr<shell::Window> window, std::string document_url)
        : m_lifetime(std::move(lifetime))
        , m_window(std::move(window))
        , m_document_url(std::move(document_url))
        , m_cookies(m_lifetime, m_window)
    {
    }

    Result<std::filesystem::path> download_dir() override
    {
        Result<std::filesystem::path> folder = make_error("the application has ended");
        m_lifetime->use([&](shell::App& app) { folder = get_download_dir(app); });
        return folder;
    }

    // The address of the document that asked for the download, not the web view's current one,
    // which may already name the next page.
    std::optional<Url> window_url() override
    {
        auto url = Url::parse(m_document_url);
        return url.ok() ? std::optional<Url>(std::move(url).value()) : std::nullopt;
    }

    std::optional<std::string> cookie_header(const Url& target) override
    {
        return cookie_header_for_url(m_cookies, target, unix_seconds_now());
    }

    void toast(DownloadMessage message, const std::optional<std::string>& language) override
    {
        std::string text = get_download_message_with_lang(message, language);
        m_lifetime->use([&](shell::App& app) { show_toast(app, m_window, text); });
    }

    void finished(const std::filesystem::path& path, const std::optional<std::string>& language) override
    {
        m_lifetime->use([&](shell::App& app) { show_download_finished(app, m_window, path, language); });
    }

private:
    std::shared_ptr<shell::AppLifetime> m_lifetime;
    std::weak_ptr<shell::Window> m_window;
    std::string m_document_url;
    WindowCookies m_cookies;
};

// The workers still running, counted out only once they have let go of everything they held.
// Each is joined once it has counted out, so that "ended" includes what its thread releases when
// it ends (the TLS library's state for the thread, among others): the process never exits
// beside a worker that is still tearing down.
struct RunningWorkers {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread::id> finished;

    // Joins the workers that have counted out. Called with the mutex held; each join waits only
    // for the end of a thread whose work is done.
    void join_finished()
    {
        for (std::thread::id id : finished) {
            if (auto found = threads.find(id); found != threads.end()) {
                found->second.join();
                threads.erase(found);
            }
        }
        finished.clear();
    }
};

RunningWorkers& running_workers()
{
    // Never destroyed: a worker may still count itself out while the process exits.
    static auto* workers = new RunningWorkers;
    return *workers;
}

// What one download's worker holds. The worker may outlive the application: it holds the window
// by weak reference, and the responder, whose answer then goes nowhere, holds nothing of the
// main thread's.
struct DownloadJob {
    std::shared_ptr<shell::AppLifetime> lifetime;
    std::weak_ptr<shell::Window> caller;
    shell::InvokeRequest request;
    shell::Responder responder;
};

void run_job(DownloadJob& job)
{
    shell::Args args(job.request);
    auto value = args.value("params");
    if (!value.ok())
        return job.responder.reject(value.error().message);
    auto params = read_download_file_params(*value);
    if (!params.ok())
        return job.responder.reject(args.invalid("params", params.error().message).message);
    WindowDownloadEnvironment environment(job.lifetime, job.caller, job.request.document_url);
    auto saved = run_download(*params, environment);
    if (saved.ok())
        job.responder.resolve(nullptr);
    else
        job.responder.reject(saved.error().message);
}

} // namespace

void start_download(shell::App& app, const std::shared_ptr<shell::Window>& caller, const shell::InvokeRequest& request, shell::Responder responder)
{
    auto job = std::make_unique<DownloadJob>(DownloadJob {app.lifetime(), caller, request, std::move(responder)});
    auto& workers = running_workers();
    // The thread is made with the lock held, so that it is in the list before it can count out.
    std::lock_guard lock(workers.mutex);
    workers.join_finished();
    std::thread worker([job = std::move(job)]() mutable {
        run_job(*job);
        job.reset();
        auto& workers = running_workers();
        std::lock_guard lock(workers.mutex);
        workers.finished.push_back(std::this_thread::get_id());
        workers.changed.notify_all();
    });
    workers.threads.emplace(worker.get_id(), std::move(worker));
}

bool wait_for_download_workers(std::chrono::milliseconds limit)
{
    auto& workers = running_workers();
    std::unique_lock lock(workers.mutex);
    bool ended = workers.changed.wait_for(lock, limit, [&] { return workers.finished.size() == workers.threads.size(); });
    if (ended)
        workers.join_finished();
    return ended;
}

} // namespace trov
