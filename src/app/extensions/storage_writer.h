#pragma once

// Writes the extensions' storage files on a worker thread, so that a storage call never waits
// for the disk on the main thread. The storage areas keep their items in memory and answer from
// there; each change they make goes into the writer's queue, and the worker applies the changes
// to its own copy of each file's items and writes every changed file once per round, however many
// changes the round took in. The worker starts with the first file or change it is given. Every
// write goes through a temporary file that is flushed to disk and renamed over the storage file,
// and the folder is flushed after the rename: a storage file is always complete, the new one or
// the one before. Outcomes return on the main loop.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trov::extensions {

// One change of a storage area, applied in this order: clear, remove, set.
struct StorageChange {
    bool clear = false;
    std::vector<std::string> removed;
    // Items to set, by key.
    nlohmann::json set = nlohmann::json::object();
};

class StorageWriter {
public:
    // `post` runs a task on the main loop; `written` is told there of every write, with its
    // outcome.
    using Post = std::function<void(std::function<void()>)>;
    using Written = std::function<void(const std::filesystem::path&, const Status&)>;
    StorageWriter(Post post, Written written);
    // Writes what is still waiting, then stops.
    ~StorageWriter();
    StorageWriter(const StorageWriter&) = delete;
    StorageWriter& operator=(const StorageWriter&) = delete;

    // The items the file holds now, before any change is queued for it.
    void open(const std::filesystem::path& file, nlohmann::json items);
    void change(const std::filesystem::path& file, StorageChange);
    // Waits until every change queued so far is on disk (or failed). For the end of the program
    // and for tests: the main loop never waits for the disk otherwise.
    void flush();

    // Rounds written since the start, for benchmarks and tests.
    uint64_t rounds() const;

private:
    struct Entry {
        std::filesystem::path file;
        bool open = false;
        nlohmann::json items;
        StorageChange change;
    };
    void push(Entry);
    void run();

    Post m_post;
    Written m_written;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Entry> m_queue;
    uint64_t m_queued = 0;
    uint64_t m_done = 0;
    uint64_t m_rounds = 0;
    bool m_stopping = false;
    // The worker's copy of each file's items.
    std::map<std::filesystem::path, nlohmann::json> m_files;
    std::thread m_thread;
};

} // namespace trov::extensions
