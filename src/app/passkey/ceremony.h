#pragma once

// The native side of the "trovPasskey" channel: the checks every message passes, the rule that at
// most one ceremony (a create or a get) runs at a time, the record of that ceremony, its cancel
// paths, and the create and get flows. Every message gets exactly one answer: an answer that
// would be dropped is NotAllowedError.
//
// Everything here runs on the main thread; user verification and key work run on workers, which
// hand their results back through the main thread's queue while the application lives.

#include "app/passkey/authenticator.h"
#include "app/passkey/services.h"
#include "app/passkey/texts.h"
#include "passkey/messages.h"
#include "passkey/rp_id.h"
#include "passkey/store.h"
#include "shell/app.h"
#include "shell/dialog.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trov::passkey {

inline constexpr std::string_view passkey_channel_name = "trovPasskey";

// No ceremony outlives the page's longest time-out; one still running then is ended natively,
// in case the page that started it is gone without a word.
inline constexpr shell::Duration ceremony_time_limit = std::chrono::minutes(10);

// A wrong password may be typed again this many times in all before the ceremony fails.
inline constexpr int verification_attempts = 3;


class PasskeyHandler : public std::enable_shared_from_this<PasskeyHandler> {
public:
    static std::shared_ptr<PasskeyHandler> create(shell::App&, PasskeyServices);
    PasskeyHandler(const PasskeyHandler&) = delete;
    PasskeyHandler& operator=(const PasskeyHandler&) = delete;
    // Waits for the workers still running: they use the platform's keyring, which goes away
    // after the application.
    ~PasskeyHandler();

    // One message of a page whose window keeps its passkeys in `store`.
    void receive(shell::Window&, const std::filesystem::path& store, shell::PageMessage, shell::MessageReply);

    // The window's page is gone: its ceremony, if any, ends.
    void document_ended(const shell::Window&);

    // Whether a ceremony holds the authenticator.
    bool busy() const { return m_slot.load() != 0; }

private:
    class Reply;
    struct Ceremony {
        uint64_t id = 0;
        uint64_t request_id = 0;
        const shell::Window* window = nullptr;
        std::string window_label;
        std::string document;
        // The dialog the ceremony shows, while it is up.
        std::shared_ptr<shell::DialogHandle> dialog;
    };
    // What a get carries to its signing step.
    struct SignInPlan {
        std::string rp_id;
        Bytes client_data;
        std::vector<Passkey> candidates;
        std::filesystem::path store;
    };
    // What a create carries to its save.
    struct CreatePlan {
        std::string rp_id;
        Bytes client_data;
        std::string user_handle;
        std::string user_name;
        std::string display_name;
        bool cred_props = false;
        bool passkeys_exist = false;
        std::filesystem::path store;
    };

    PasskeyHandler(shell::App&, PasskeyServices);

    bool available();
    void create_flow(shell::Window&, const Origin&, const CreateOptions&, const std::filesystem::path& store, Reply);
    void get_flow(shell::Window&, const Origin&, const GetOptions&, const std::filesystem::path& store, Reply);
    void sign_in(shell::Window&, std::shared_ptr<const SignInPlan>, size_t index, Reply);
    void finish_create(const CreatePlan&, Result<MadeKey>, Reply);

    // Asks for the user's password on the window, checks it on a worker and, once it passed,
    // runs `work` there too; `finish` gets the outcome on the main thread. A wrong password
    // asks again.
    template<typename T>
    void verify_then(shell::Window&, Reply, PromptPurpose, std::string rp_id, int attempt, std::function<Result<T>()> work,
        std::function<void(Result<T>)> finish);

    void show_notice(shell::Window&, const NoticeText&, Reply, ReplyError);
    void show_picker(shell::Window&, std::shared_ptr<const SignInPlan>, Reply);
    // Shows a dialog that belongs to the ceremony; a cancel closes it. False when it could not
    // be shown.
    bool show_dialog(uint64_t ceremony, shell::Window&, shell::DialogSpec, shell::DialogCallback);

    // Runs `work` off the main thread and `finish` with its result on it, while both live.
    template<typename T>
    void off_main(std::function<T()> work, std::function<void(T)> finish);

    bool is_current(uint64_t id) const { return m_current && m_current->id == id; }
    // Takes the ceremony out of the record when `matches` accepts it, frees its slot and closes
    // its dialog, whose answer then ends its page's request.
    void end_ceremony_if(const std::function<bool(const Ceremony&)>& matches);
    void release(uint64_t id);
    uint8_t language() const { return m_services.language ? m_services.language() : 0; }

    shell::App& m_app;
    PasskeyServices m_services;
    std::atomic<uint64_t> m_next_id {1};
    std::atomic<uint64_t> m_slot {0};
    std::optional<Ceremony> m_current;
    uint64_t m_next_job = 1;
    std::map<uint64_t, std::function<void(std::shared_ptr<void>)>> m_jobs;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> m_workers;
};

// The channel as start-up registers it; its messages go to the application's passkey handler
// for windows that `install_passkey_handler` prepared, and are refused elsewhere.
shell::MessageChannel passkey_channel(std::function<PasskeyServices(shell::App&)> services);

// The window builder's passkey hook: this window's pages may use passkeys kept in `store`.
void install_passkey_handler(shell::App&, shell::Window&, const std::filesystem::path& store);

} // namespace trov::passkey
