/*
 * Records every dialog shown and lets tests answer the newest open one. Each show creates a shared
 * Record that owns the callback and, while the dialog is open, the Handle given to the caller. The
 * Handle refers back only weakly. Pressing a button answers synchronously. Every other ending goes
 * through dismiss, which posts a default answer to the main-thread queue: escape without a cancel
 * button, a handle's close, the parent window closing, or end_all_dialogs. A record is marked
 * closed before its callback is moved out, so each dialog answers at most once.
 */
#include "support/fake_dialogs.h"

namespace trov::testing {

struct FakeDialogs::Record {
    // Compared only by address in window_closed; the label is copied at show time so shown() can
    // still name the parent after the window is gone.
    const shell::Window* parent = nullptr;
    std::string parent_label;
    shell::DialogSpec spec;
    shell::DialogCallback callback;
    bool open = true;
    // Kept while the dialog is open, as a backend keeps it.
    std::shared_ptr<shell::DialogHandle> handle;
};

class FakeDialogs::Handle final : public shell::DialogHandle {
public:
    Handle(FakeDialogs& owner, const std::shared_ptr<Record>& record)
        : m_owner(owner)
        , m_record(record)
    {
    }
    void close() override
    {
        // Closing an already ended dialog reaches dismiss, which returns at once because `open` is
        // false.
        if (auto record = m_record.lock())
            m_owner.dismiss(*record);
    }
    bool is_open() const override
    {
        auto record = m_record.lock();
        return record && record->open;
    }

private:
    FakeDialogs& m_owner;
    // Weak: the record keeps its handle while the dialog is open.
    std::weak_ptr<Record> m_record;
};

trov::Result<std::shared_ptr<shell::DialogHandle>> FakeDialogs::show_checked(shell::Window* parent, const shell::DialogSpec& spec,
    shell::DialogCallback callback)
{
    // fail_next affects a single show: it is cleared, nothing is recorded, and the next show
    // succeeds.
    if (!fail_next.empty()) {
        auto error = trov::make_error(fail_next);
        fail_next.clear();
        return error;
    }
    auto record = std::make_shared<Record>();
    record->parent = parent;
    record->parent_label = parent ? parent->label() : "";
    record->spec = spec;
    record->callback = std::move(callback);
    m_records.push_back(record);
    // The handle is made after the record exists because it holds a weak reference to it; the
    // record holding the handle keeps it alive while open.
    record->handle = std::make_shared<Handle>(*this, record);
    return record->handle;
}

const std::vector<FakeDialogs::Shown>& FakeDialogs::shown() const
{
    // The view is rebuilt from the records on each call, which is why a returned reference is
    // valid only until the next call of shown or current.
    m_view.clear();
    for (const auto& record : m_records)
        m_view.push_back({record->parent_label, record->spec, record->open});
    return m_view;
}

const FakeDialogs::Shown* FakeDialogs::current() const
{
    const auto& all = shown();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->open)
            return &*it;
    }
    return nullptr;
}

size_t FakeDialogs::open_count() const
{
    size_t count = 0;
    for (const auto& record : m_records)
        count += record->open;
    return count;
}

FakeDialogs::Record* FakeDialogs::newest_open()
{
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        if ((*it)->open)
            return it->get();
    }
    return nullptr;
}

bool FakeDialogs::press(size_t button, std::vector<std::string> entries, std::optional<size_t> choice)
{
    Record* record = newest_open();
    // An out-of-range button returns false and leaves the dialog open.
    if (!record || button >= record->spec.buttons.size())
        return false;
    shell::DialogAnswer answer;
    answer.button = button;
    for (size_t i = 0; i < record->spec.entries.size(); ++i)
        answer.entries.push_back(i < entries.size() ? entries[i] : record->spec.entries[i].text);
    // A choice is set only when the dialog offers choices, defaulting to the spec's
    // selected_choice.
    if (!record->spec.choices.empty())
        answer.choice = choice.value_or(record->spec.selected_choice);
    // The dialog is marked ended and the callback moved out before the call, so a callback that
    // shows or closes dialogs sees this one finished and cannot answer it again.
    record->open = false;
    record->handle = nullptr;
    auto callback = std::move(record->callback);
    callback(std::move(answer));
    return true;
}

bool FakeDialogs::press(const std::string& label, std::vector<std::string> entries)
{
    Record* record = newest_open();
    if (!record)
        return false;
    for (size_t i = 0; i < record->spec.buttons.size(); ++i) {
        if (record->spec.buttons[i] == label)
            return press(i, std::move(entries));
    }
    return false;
}

bool FakeDialogs::escape()
{
    Record* record = newest_open();
    if (!record)
        return false;
    // With a cancel button, escape counts as a press and answers at once rather than on the next
    // drain.
    if (record->spec.cancel_button)
        return press(*record->spec.cancel_button);
    dismiss(*record);
    return true;
}

void FakeDialogs::window_closed(const shell::Window& window)
{
    for (auto& record : m_records) {
        if (record->parent == &window)
            dismiss(*record);
    }
}

void FakeDialogs::end_all_dialogs()
{
    for (auto& record : m_records)
        dismiss(*record);
}

void FakeDialogs::dismiss(Record& record)
{
    if (!record.open)
        return;
    record.open = false;
    record.handle = nullptr;
    // The callback moves into the posted task, so it runs with a default-constructed answer only
    // when the main-thread queue is drained.
    m_main_thread.post([callback = std::move(record.callback)] { callback(shell::DialogAnswer {}); });
}

} // namespace trov::testing
