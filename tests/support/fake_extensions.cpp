/*
 * Gives the in-memory extension objects their behaviour. Tabs and pages log actions and fail once
 * marked closed. Content filters can hold or refuse lists. The cookie jar selects and orders
 * cookies per URL. The controller creates and tracks tabs and pages. MessageProbe sends one
 * message to the host and keeps the reply in a shared string. EventListener chains probes so one
 * "listen" request stays open, collecting events until the host answers with something other than
 * an array.
 */
#include "support/fake_extensions.h"

#include "app/extensions/cookies.h"
#include "shell/message_entry.h"
#include "support/fake_platform.h"

#include <algorithm>
#include <utility>

namespace trov::testing {

Status FakeExtensionTab::set_muted(bool value)
{
    // A closed tab fails without logging or changing `muted`.
    if (!alive)
        return make_error("the tab is closed");
    actions.emplace_back(value ? "mute" : "unmute");
    muted = value;
    return {};
}

Status FakeExtensionTab::reload_bypassing_cache()
{
    if (!alive)
        return make_error("the tab is closed");
    actions.emplace_back("reload bypassing cache");
    return {};
}

void FakeExtensionTab::run_function(const std::optional<std::string>& world, const std::string& body, std::function<void(Result<std::string>)> done)
{
    // Nothing runs here; the script waits in order until the test calls answer.
    functions.push_back({world, body, std::move(done)});
}

bool FakeExtensionTab::answer(Result<std::string> result)
{
    if (functions.empty())
        return false;
    // The oldest entry is removed before `done` runs, so a `done` that queues another script
    // leaves it for a later answer.
    auto done = std::move(functions.front().done);
    functions.erase(functions.begin());
    done(std::move(result));
    return true;
}

Status FakeExtensionPage::bring_to_front()
{
    if (!alive)
        return make_error("page closed");
    actions.emplace_back("front");
    minimized = false;
    visible = true;
    return {};
}

Status FakeExtensionPage::load_url(const std::string& url)
{
    if (!alive)
        return make_error("page closed");
    actions.push_back("load " + url);
    current_url = url;
    return {};
}

Status FakeExtensionPage::reload()
{
    if (!alive)
        return make_error("page closed");
    actions.emplace_back("reload");
    return {};
}

void FakeExtensionPage::evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done)
{
    scripts.push_back(script);
    // A closed page or a missing evaluator answers "", but the script is still recorded.
    std::string answer = alive && evaluator ? evaluator(script) : std::string();
    // As the engine's pages do, an answer longer than the shell reads comes back unread.
    if (answer.size() > shell::channel_limits::longest_page_answer)
        return done(std::nullopt);
    done(std::move(answer));
}

void FakeExtensionPage::close()
{
    actions.emplace_back("close");
    alive = false;
}

void FakeContentFilters::apply(const std::string& name, const std::string& rules, std::function<void(Status)> done)
{
    // The lambda copies its inputs so a held answer still has them. `refuse` and the parse are
    // checked when the answer runs, so changing `refuse` before finish affects held lists.
    auto answer = [this, name, rules, done] {
        if (!refuse.empty())
            return done(make_error(refuse));
        lists[name] = nlohmann::json::parse(rules);
        done({});
    };
    if (hold)
        held.push_back(answer);
    else
        answer();
}

void FakeContentFilters::finish()
{
    // `held` is emptied first, so answers that lead to new held applies leave them for a later
    // finish.
    auto waiting = std::exchange(held, {});
    for (auto& answer : waiting)
        answer();
}

void FakeCookieJar::for_url(const std::string& url, CookiesDone done)
{
    auto parsed = Url::parse(url);
    if (!parsed.ok())
        return done(parsed.error());
    std::vector<shell::Cookie> sent;
    for (const auto& cookie : cookies) {
        if (extensions::cookie_sent_to(cookie, *parsed))
            sent.push_back(cookie);
    }
    // A missing path counts as "/", and longer paths come first; equal lengths keep store order.
    // For example, "/a/b", none, "/a" orders as "/a/b", "/a", none.
    std::stable_sort(sent.begin(), sent.end(),
        [](const shell::Cookie& a, const shell::Cookie& b) { return a.path.value_or("/").size() > b.path.value_or("/").size(); });
    done(sent);
}

void FakeCookieJar::put(const shell::Cookie& cookie)
{
    // A cookie with the same name, domain and path is replaced, and the new one goes to the end of
    // the store.
    std::erase_if(cookies, [&](const shell::Cookie& c) { return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path; });
    cookies.push_back(cookie);
    if (watcher)
        watcher();
}

void FakeCookieJar::take(const std::string& name)
{
    // Removes every cookie with this name, whatever its domain or path.
    std::erase_if(cookies, [&](const shell::Cookie& c) { return c.name == name; });
    if (watcher)
        watcher();
}

void FakeCookieJar::add(const shell::Cookie& cookie, std::function<void(Status)> done)
{
    // A refused addition stores nothing and does not notify the watcher.
    if (refuse)
        return done(make_error("refused"));
    put(cookie);
    done({});
}

void FakeCookieJar::remove(const shell::Cookie& cookie, std::function<void(Status)> done)
{
    // Reports success and notifies the watcher even when no cookie matched.
    std::erase_if(cookies, [&](const shell::Cookie& c) { return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path; });
    if (watcher)
        watcher();
    done({});
}

std::shared_ptr<FakeExtensionTab> FakeExtensionController::tab(shell::Window& window)
{
    // operator[] inserts an empty entry keyed by the window's address; it is filled on first use,
    // so later calls return the same tab.
    auto& tab = tabs[&window];
    if (!tab)
        tab = std::make_shared<FakeExtensionTab>();
    return tab;
}

std::shared_ptr<shell::ExtensionTab> FakeExtensionController::tab_for(shell::Window& window)
{
    auto* fake = dynamic_cast<FakeWindow*>(&window);
    if (!fake)
        return nullptr;
    // A popup is a tab when its opener is one.
    auto* opener = dynamic_cast<FakeWindow*>(fake->spec.opener.get());
    // A window gets a tab when it was created with this controller, or when its opener already has
    // a tab here. For example, a popup opened from a tabbed window gets its own tab.
    if (fake->spec.extension_controller.get() != this && !(opener && tabs.contains(opener)))
        return nullptr;
    return tab(window);
}

Result<std::shared_ptr<shell::ExtensionPage>> FakeExtensionController::open_page(const shell::ExtensionPageSpec& spec)
{
    // Unlike the dialogs' fail_next, open_error fails every open for as long as it is set.
    if (!open_error.empty())
        return make_error(open_error);
    auto page = std::make_shared<FakeExtensionPage>(spec);
    pages.push_back(page);
    return std::shared_ptr<shell::ExtensionPage>(page);
}

std::shared_ptr<FakeExtensionPage> FakeExtensionController::page_at(const std::string& url) const
{
    // The search runs newest first and matches spec.url, not current_url, so the most recently
    // opened page at that address wins.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        if ((*it)->spec.url == url)
            return *it;
    }
    return nullptr;
}

std::vector<std::shared_ptr<FakeExtensionPage>> FakeExtensionController::pages_of(const std::string& extension) const
{
    std::vector<std::shared_ptr<FakeExtensionPage>> found;
    for (const auto& page : pages) {
        if (page->spec.extension == extension)
            found.push_back(page);
    }
    return found;
}

nlohmann::json api_call(const std::string& name, nlohmann::json args, int64_t frame, const std::string& url)
{
    auto dot = name.find('.');
    // The name splits at the first dot, for example "tabs.query" gives ns "tabs" and method
    // "query".
    return {{"type", "call"}, {"ns", name.substr(0, dot)}, {"method", name.substr(dot + 1)}, {"args", std::move(args)}, {"frame", frame},
        {"url", url}};
}

void MessageProbe::send(shell::ExtensionEvents& events, const shell::ExtensionSender& sender, const nlohmann::json& body)
{
    // The responder captures the shared string, so a reply that arrives later still lands where
    // answer() reads. Clearing first makes answer() "" until the reply comes, unless the host
    // replies synchronously.
    auto answer = m_answer;
    answer->clear();
    events.message(sender, body.dump(), shell::Responder([answer](Result<nlohmann::json> result) {
        *answer = result.ok() ? "ok:" + result->dump() : "error:" + result.error().message;
    }));
}

nlohmann::json MessageProbe::events() const
{
    // An error reply, or no reply yet, gives null.
    if (!m_answer->starts_with("ok:"))
        return nullptr;
    return nlohmann::json::parse(m_answer->substr(3));
}

EventListener::EventListener(shell::ExtensionEvents& host, shell::ExtensionSender sender, int64_t frame)
    : m_host(host)
    , m_sender(std::move(sender))
    , m_frame(frame)
{
    // Asking at construction means a request is open from the start.
    ask();
}

void EventListener::ask()
{
    m_probe.send(m_host, m_sender, {{"type", "listen"}, {"frame", m_frame}});
}

nlohmann::json EventListener::take()
{
    // The loop keeps going while each new request is answered at once, collecting every batch.
    // Anything but an array, including an error reply, marks the listener dropped for good and
    // stops it asking again.
    while (!m_dropped && !m_probe.answer().empty()) {
        auto events = m_probe.events();
        if (!events.is_array()) {
            m_dropped = true;
            break;
        }
        for (auto& event : events)
            m_received.push_back(std::move(event));
        ask();
    }
    // The collected events are returned and the buffer is reset to an empty array.
    return std::exchange(m_received, nlohmann::json::array());
}

} // namespace trov::testing
