/*
 * Writes storage files on a worker thread that starts lazily and runs in rounds. Each round the
 * worker takes the whole queue under m_mutex. It then applies the entries to m_files without the
 * lock, writes each changed file atomically, and posts the outcomes to the main loop through
 * m_post. Finally it relocks to add the entries to m_done and wake flush callers. m_queue, the
 * counters and m_stopping are shared under m_mutex, while m_files is touched only by the worker.
 */
#include "app/extensions/storage_writer.h"

#include "base/files.h"

#include <set>

namespace trov::extensions {

namespace fs = std::filesystem;

StorageWriter::StorageWriter(Post post, Written written)
    : m_post(std::move(post))
    , m_written(std::move(written))
{
}

// m_stopping is set under the lock so the worker's wait predicate sees it. The worker returns only
// when the queue is empty, so entries still waiting are written before join. When no entry was
// ever pushed there is no thread to join.
StorageWriter::~StorageWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void StorageWriter::push(Entry entry)
{
    {
        std::lock_guard lock(m_mutex);
        // The worker starts with the first file it is given: a program whose extensions never
        // store anything runs no thread for it.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_queue.push_back(std::move(entry));
        // m_queued counts every entry ever pushed, opens included; flush compares it with m_done.
        ++m_queued;
    }
    m_wake.notify_one();
}

void StorageWriter::open(const fs::path& file, nlohmann::json items)
{
    push(Entry{file, true, std::move(items), {}});
}

void StorageWriter::change(const fs::path& file, StorageChange change)
{
    push(Entry{file, false, nullptr, std::move(change)});
}

void StorageWriter::flush()
{
    std::unique_lock lock(m_mutex);
    // Only entries queued before this call are awaited: with m_queued 5 and m_done 3, it returns
    // once the round holding entries 4 and 5 ends, even if more are pushed meanwhile.
    uint64_t target = m_queued;
    m_idle.wait(lock, [&] { return m_done >= target; });
}

uint64_t StorageWriter::rounds() const
{
    std::lock_guard lock(m_mutex);
    return m_rounds;
}

void StorageWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        // An empty queue here means m_stopping is set, so the worker stops only once nothing is
        // left.
        if (m_queue.empty())
            return;
        // Everything queued by now goes into this round: each file is written once.
        std::deque<Entry> taken = std::move(m_queue);
        // A moved-from deque has an unspecified state; clearing it makes the next pushes start
        // from an empty queue.
        m_queue.clear();
        lock.unlock();

        std::set<fs::path> changed;
        for (auto& entry : taken) {
            if (entry.open) {
                // An open only replaces the worker's copy and is not added to changed, so it
                // causes no write.
                m_files[entry.file] = std::move(entry.items);
                continue;
            }
            auto& items = m_files[entry.file];
            // A file with no open yet yields a null value from operator[], which is replaced by an
            // empty object before removes and sets apply.
            if (!items.is_object() || entry.change.clear)
                items = nlohmann::json::object();
            for (const auto& key : entry.change.removed)
                items.erase(key);
            for (auto& [key, value] : entry.change.set.items())
                items[key] = std::move(value);
            // The set holds each path once: three changes to one file and one to another give two
            // writes in one round.
            changed.insert(entry.file);
        }
        std::vector<std::pair<fs::path, Status>> outcomes;
        for (const auto& file : changed) {
            AtomicWriteOptions options;
            options.mode = 0600;
            options.flush_folder = true;
            // An indent of -1 gives compact output, and the replace handler substitutes invalid
            // UTF-8 instead of throwing on the worker.
            outcomes.emplace_back(file, write_file_atomic(file, m_files[file].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), options));
        }
        if (m_written && !outcomes.empty()) {
            // The callback and outcomes are captured by value so the task can run on the main loop
            // after this round's locals are gone.
            m_post([written = m_written, outcomes = std::move(outcomes)] {
                for (const auto& [file, status] : outcomes)
                    written(file, status);
            });
        }

        lock.lock();
        // Entries are counted as done even when their write failed, so flush returns on failure
        // too.
        m_done += taken.size();
        // A round holding only opens writes nothing and is not counted.
        if (!changed.empty())
            ++m_rounds;
        m_idle.notify_all();
    }
}

} // namespace trov::extensions
