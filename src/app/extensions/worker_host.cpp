// The host's side of service workers: it watches each for idleness, tells it `runtime.onSuspend`
// and closes its page after 30 seconds without events or calls, and starts it again for the next
// event (worker_lifetime.h has the rules).

#include "app/extensions/host.h"
#include "app/extensions/resources.h"

#include <cstdio>

namespace trov::extensions {

namespace {

nlohmann::json runtime_event(const char* name)
{
    return {{"type", "event"}, {"name", name}, {"args", nlohmann::json::array()}};
}

} // namespace

std::optional<ContextKey> Host::background_key(const std::string& extension) const
{
    auto it = m_contexts.find(extension);
    if (it == m_contexts.end() || !it->second.background)
        return std::nullopt;
    return ContextKey{extension, it->second.background->id(), 0, 0};
}

LoadedExtension* Host::worker_of_page(uint64_t page)
{
    auto record = m_pages.find(page);
    if (record == m_pages.end() || record->second.role != PageRole::Background)
        return nullptr;
    LoadedExtension* loaded = extension(record->second.extension);
    if (!loaded || !loaded->worker || !loaded->background || loaded->background->id() != page)
        return nullptr;
    return loaded;
}

void Host::watch_worker(LoadedExtension& loaded)
{
    if (!loaded.worker || loaded.worker_check_armed || loaded.worker->state() == WorkerState::suspended)
        return;
    auto key = background_key(loaded.extension.id);
    bool answering = key && m_router.owes_answer(*key);
    auto now = m_app.clock().now();
    auto wait = std::chrono::duration_cast<shell::Duration>(loaded.worker->deadline(answering) - now);
    loaded.worker_check_armed = true;
    std::weak_ptr<ExtensionSystem> weak = m_system;
    m_app.clock().run_after(std::max(wait, shell::Duration(0)), [weak, id = loaded.extension.id] {
        if (auto system = weak.lock(); system && system->host)
            system->host->check_worker(id);
    });
}

void Host::check_worker(const std::string& id)
{
    LoadedExtension* loaded = extension(id);
    if (!loaded || !loaded->worker)
        return;
    auto key = background_key(id);
    bool answering = key && m_router.owes_answer(*key);
    // The check counts as armed while it acts, so that the event it sends arms no other.
    if (loaded->worker->due(m_app.clock().now(), answering)) {
        if (loaded->worker->state() == WorkerState::running)
            suspend_worker(*loaded);
        else
            close_worker(*loaded);
    }
    loaded->worker_check_armed = false;
    watch_worker(*loaded);
}

void Host::suspend_worker(LoadedExtension& loaded)
{
    auto key = background_key(loaded.extension.id);
    // A worker that listens for nothing has nothing to be told.
    if (!key || !m_router.is_listening(*key))
        return close_worker(loaded);
    m_router.post(*key, runtime_event("runtime.onSuspend"));
    // Its next request for events says it has taken the event; it gets a few seconds at most.
    loaded.worker->suspending(m_app.clock().now());
}

void Host::close_worker(LoadedExtension& loaded)
{
    loaded.worker->suspended();
    auto page = std::exchange(loaded.background, nullptr);
    if (!page)
        return;
    // Its context is let go at once: nothing more is sent to the closing page, and whatever it
    // still sends is not the extension's.
    auto of_page = [id = page->id()](const ContextKey& key) { return key.page == id; };
    m_router.drop(of_page);
    m_router.discard_early(of_page);
    m_pages.erase(page->id());
    auto waits = m_background_waits.extract(loaded.extension.id);
    page->close();
    // Work that waited for a page that never loaded goes on without it.
    if (!waits.empty()) {
        for (auto& work : waits.mapped())
            work();
    }
}

bool Host::wake_worker(const std::string& id)
{
    LoadedExtension* loaded = extension(id);
    if (!loaded || !loaded->worker || loaded->worker->state() != WorkerState::suspended)
        return false;
    auto path = background_page_path(loaded->extension.background);
    auto page = path ? open_extension_page(*loaded, loaded->base_url + *path, std::nullopt, PageRole::Background)
                     : Result<std::shared_ptr<shell::ExtensionPage>>(make_error("no background page"));
    if (!page.ok()) {
        std::fprintf(stderr, "[Trov] Could not start the background of the extension %s: %s\n", id.c_str(), page.error().message.c_str());
        return false;
    }
    loaded->background = *page;
    loaded->worker->started(m_app.clock().now());
    // Work for the worker waits until it has run its scripts and listens again.
    m_background_waits.try_emplace(id);
    watch_worker(*loaded);
    return true;
}

void Host::context_reached(const ContextKey& key)
{
    if (!key.is_page() || key.page == m_speaking)
        return;
    settings_stirred(key.page);
    LoadedExtension* loaded = worker_of_page(key.page);
    if (!loaded)
        return;
    if (loaded->worker->reached(m_app.clock().now()))
        m_router.post(key, runtime_event("runtime.onSuspendCanceled"));
    watch_worker(*loaded);
}

void Host::page_spoke(uint64_t page, const std::string& type, bool delivers)
{
    settings_stirred(page);
    LoadedExtension* loaded = worker_of_page(page);
    if (!loaded)
        return;
    if (type == "listen") {
        // Asking again once `runtime.onSuspend` went out: the worker has taken it.
        if (loaded->worker->state() == WorkerState::suspending && !delivers)
            close_worker(*loaded);
        return;
    }
    loaded->worker->called(m_app.clock().now());
    watch_worker(*loaded);
}

} // namespace trov::extensions
