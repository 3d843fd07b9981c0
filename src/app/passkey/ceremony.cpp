/*
 * Handles each passkey channel message on the main thread. receive checks the message and answers
 * probes and cancels at once. For a create or get it claims the single ceremony slot, records the
 * ceremony and arms its time limit. The create and get flows check the request against the store;
 * verify_then then shows a password dialog, and off_main runs the check and the key work on a
 * worker, posting the outcome back by job number. Each Reply carries its ceremony's id, so
 * whichever path answers first frees the slot through release, while end_ceremony_if frees it from
 * outside by closing the dialog.
 */
#include "app/passkey/ceremony.h"

#include "app/language.h"
#include "passkey/base64.h"
#include "passkey/client_data.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace trov::passkey {

// The pending answer of one message. Copies share it; it is answered at most once, and the last
// copy to go answers NotAllowedError if nothing else was sent. Whatever answers it also ends the
// ceremony it carries.
class PasskeyHandler::Reply {
public:
    // A Reply starts with ceremony 0, so it frees nothing until receive calls carry once the slot
    // is held.
    Reply(shell::MessageReply reply, std::weak_ptr<PasskeyHandler> handler)
        : m_state(std::make_shared<State>(std::move(reply), std::move(handler)))
    {
    }

    uint64_t ceremony() const { return m_state->ceremony; }
    void carry(uint64_t ceremony) { m_state->ceremony = ceremony; }

    void send(const std::string& text) { m_state->send(text); }
    void error(ReplyError code) { send(error_reply_text(code)); }
    // An error of a failed step: its reply error when it is one, else NotAllowedError.
    void fail(const Error& error) { this->error(reply_error_of(error).value_or(ReplyError::NotAllowed)); }

private:
    struct State {
        State(shell::MessageReply r, std::weak_ptr<PasskeyHandler> h)
            : reply(std::move(r))
            , handler(std::move(h))
        {
        }
        // The last copy going away answers NotAllowedError; send ignores this when something was
        // already sent, which keeps the answer at most once.
        ~State() { send(error_reply_text(ReplyError::NotAllowed)); }
        void send(const std::string& text)
        {
            if (reply.answered())
                return;
            // exchange zeroes the id before release, so the slot is released at most once per
            // reply; a handler already destroyed is skipped.
            if (uint64_t id = std::exchange(ceremony, 0); id != 0) {
                if (auto owner = handler.lock())
                    owner->release(id);
            }
            // The slot is freed before the answer goes out, so a page reacting to the answer finds
            // the authenticator free.
            reply.answer(text);
        }
        shell::MessageReply reply;
        std::weak_ptr<PasskeyHandler> handler;
        uint64_t ceremony = 0;
    };
    std::shared_ptr<State> m_state;
};

namespace {

Origin origin_of(const shell::DocumentOrigin& origin)
{
    return Origin {origin.scheme, origin.host, origin.port};
}

// Turns a dialog's password entry into secret bytes and wipes the text it came in.
SecretBytes take_password(shell::DialogAnswer& answer)
{
    if (answer.entries.empty())
        return {};
    std::string& text = answer.entries.front();
    SecretBytes password = SecretBytes::from_text(text);
    // The text is zeroed in place before clear, because clear alone leaves the characters in the
    // string's buffer.
    explicit_bzero(text.data(), text.size());
    text.clear();
    return password;
}

// "[Trov] Passkey key rebuild failed: ..." for an error "key rebuild: ..." of the key work.
std::string failure_line(const Error& error)
{
    // Example: "key rebuild: no keyring" becomes "[Trov] Passkey key rebuild failed: no keyring";
    // a message without ": " gets the generic "operation" wording.
    size_t colon = error.message.find(": ");
    if (colon == std::string::npos)
        return "[Trov] Passkey operation failed: " + error.message;
    return "[Trov] Passkey " + error.message.substr(0, colon) + " failed: " + error.message.substr(colon + 2);
}

} // namespace

std::shared_ptr<PasskeyHandler> PasskeyHandler::create(shell::App& app, PasskeyServices services)
{
    // new is used because the constructor is private; the handler must be owned by a shared_ptr,
    // since its callbacks rely on weak_from_this.
    return std::shared_ptr<PasskeyHandler>(new PasskeyHandler(app, std::move(services)));
}

PasskeyHandler::PasskeyHandler(shell::App& app, PasskeyServices services)
    : m_app(app)
    , m_services(std::move(services))
{
    // Without a given log, messages go to standard error.
    if (!m_services.log)
        m_services.log = log_to_stderr;
}

PasskeyHandler::~PasskeyHandler()
{
    // Workers whose done flag was already set were joined by off_main; any still here are joined
    // now, which blocks until their task ends.
    for (auto& worker : m_workers)
        worker.thread.join();
}

bool PasskeyHandler::available()
{
    // The order matters: the authenticator is asked only after both services are known to be
    // present.
    return m_services.authenticator && m_services.dialogs && m_services.authenticator->available();
}

void PasskeyHandler::receive(shell::Window& window, const std::filesystem::path& store, shell::PageMessage message,
    shell::MessageReply message_reply)
{
    // The Reply is built first so every early return answers through it; even a return that
    // forgets to answer still produces NotAllowedError.
    Reply reply(std::move(message_reply), weak_from_this());
    if (!message.text)
        return reply.error(ReplyError::Type);
    auto envelope = parse_request(*message.text);
    if (!envelope.ok())
        return reply.error(ReplyError::Type);
    // The frame check comes after parsing, so a malformed message from a subframe is a TypeError
    // and a well-formed one is NotAllowedError.
    if (!message.main_frame)
        return reply.error(ReplyError::NotAllowed);
    const Origin origin = origin_of(message.origin);

    // Probes and cancels are answered even when passkeys are unavailable, the window lacks focus
    // or the slot is taken.
    if (std::holds_alternative<AvailableRequest>(envelope->request))
        return reply.send(probe_reply_text(available()));
    if (std::holds_alternative<CancelRequest>(envelope->request)) {
        // A cancel ends the ceremony only when its request id, window and document all match, so
        // one page cannot end another's. The pending request is answered later, either by its
        // closed dialog or by the step that finds it no longer current.
        end_ceremony_if([&](const Ceremony& c) {
            return c.request_id == envelope->id && c.window == &window && c.document == message.document;
        });
        return reply.send(cancel_reply_text());
    }

    if (!available())
        return reply.error(ReplyError::NotAllowed);
    // Only the page the user is looking at may start a ceremony.
    auto focused = window.is_focused();
    auto visible = window.is_visible();
    if (!focused.ok() || !*focused || !visible.ok() || !*visible)
        return reply.error(ReplyError::NotAllowed);

    // A ceremony whose window went away or out of sight with its dialog up would hold the
    // authenticator for good: the user can no longer answer it.
    end_ceremony_if([&](const Ceremony& c) {
        // A window found under the same label but at a different address counts as gone, as does
        // one that is no longer alive.
        auto owner = m_app.get_window(c.window_label);
        if (!owner || owner.get() != c.window || !owner->is_alive())
            return true;
        if (!c.dialog)
            return false;
        auto shown = owner->is_visible();
        auto minimized = owner->is_minimized();
        // With its dialog up, a ceremony survives only while its window is shown or minimized. For
        // example, a window that is hidden and not minimized ends it.
        return !(shown.ok() && *shown) && !(minimized.ok() && *minimized);
    });

    // The slot holds the id of the ceremony that owns the authenticator. Comparing it against 0
    // claims it only when free, so a second create or get while one runs gets NotAllowedError. The
    // id is used up even when the claim fails.
    uint64_t id = m_next_id.fetch_add(1);
    uint64_t free = 0;
    if (!m_slot.compare_exchange_strong(free, id))
        return reply.error(ReplyError::NotAllowed);
    // m_current mirrors the slot on the main thread. The label and document are what later checks
    // use to find the window again and to match cancels.
    m_current = Ceremony {id, envelope->id, &window, window.label(), message.document, nullptr};
    // From here on, whichever copy of the reply answers first frees this ceremony's slot.
    reply.carry(id);
    // The timer holds only a weak handler and the id, so it does nothing once the handler is gone
    // or another ceremony has replaced this one.
    m_app.clock().run_after(ceremony_time_limit, [weak = weak_from_this(), id] {
        if (auto self = weak.lock())
            self->end_ceremony_if([id](const Ceremony& c) { return c.id == id; });
    });

    // Probes and cancels returned above, so what remains is handled as a create or a get.
    if (auto* create = std::get_if<CreateRequest>(&envelope->request))
        create_flow(window, origin, create->public_key, store, std::move(reply));
    else
        get_flow(window, origin, std::get<GetRequest>(envelope->request).public_key, store, std::move(reply));
}

void PasskeyHandler::document_ended(const shell::Window& window)
{
    // Only the window pointer is compared, so any ceremony of that window ends, whatever its
    // document.
    end_ceremony_if([&](const Ceremony& c) { return c.window == &window; });
}

void PasskeyHandler::end_ceremony_if(const std::function<bool(const Ceremony&)>& matches)
{
    if (!m_current || !matches(*m_current))
        return;
    Ceremony ended = std::move(*m_current);
    m_current.reset();
    uint64_t expected = ended.id;
    // The slot is cleared only if it still holds this ceremony's id; a newer claim stays in place.
    m_slot.compare_exchange_strong(expected, 0);
    // The dialog answers as dismissed on a later turn, and that answer ends the page's request.
    if (ended.dialog)
        ended.dialog->close();
}

void PasskeyHandler::release(uint64_t id)
{
    // A reply calls this as it answers. Unlike end_ceremony_if, closing the dialog here only
    // triggers a callback whose reply is already answered, which send then ignores.
    uint64_t expected = id;
    m_slot.compare_exchange_strong(expected, 0);
    if (m_current && m_current->id == id) {
        if (m_current->dialog)
            m_current->dialog->close();
        m_current.reset();
    }
}

bool PasskeyHandler::show_dialog(uint64_t ceremony, shell::Window& window, shell::DialogSpec spec, shell::DialogCallback on_answer)
{
    // The callback first drops the ceremony's dialog record, so a later end or release will not
    // close a dialog that has already answered. It then passes the answer on even when the
    // ceremony is no longer current, leaving the flow's callback to answer the reply.
    auto shown = m_services.dialogs->show(&window, std::move(spec),
        [weak = weak_from_this(), ceremony, on_answer = std::move(on_answer)](shell::DialogAnswer answer) {
            if (auto self = weak.lock(); self && self->is_current(ceremony))
                self->m_current->dialog.reset();
            on_answer(std::move(answer));
        });
    if (!shown.ok()) {
        m_services.log("[Trov] Failed to show a passkey dialog: " + shown.error().message);
        return false;
    }
    if (is_current(ceremony))
        m_current->dialog = std::move(shown).value();
    return true;
}

// The notice has a single button that is both default and cancel; the dialog holds its own copy of
// the reply until it answers.
void PasskeyHandler::show_notice(shell::Window& window, const NoticeText& text, Reply reply, ReplyError code)
{
    shell::DialogSpec spec;
    spec.title = text.message;
    spec.message = text.detail;
    spec.buttons = {text.button};
    spec.default_button = 0;
    spec.cancel_button = 0;
    // However the notice ends, pressed or closed by a cancel, it answers with its code.
    if (!show_dialog(reply.ceremony(), window, std::move(spec), [reply, code](shell::DialogAnswer) mutable { reply.error(code); }))
        reply.error(code);
}

// Each finish is stored under a fresh job number. The worker posts its result to the main thread,
// which extracts and runs that entry, so each finish runs at most once and only while the handler
// exists. The result travels as shared_ptr<void> and is cast back to T.
template<typename T>
void PasskeyHandler::off_main(std::function<T()> work, std::function<void(T)> finish)
{
    uint64_t job = m_next_job++;
    m_jobs.emplace(job, [finish = std::move(finish)](std::shared_ptr<void> result) { finish(std::move(*std::static_pointer_cast<T>(result))); });
    auto task = [work = std::move(work), lifetime = m_app.lifetime(), weak = weak_from_this(), job]() mutable {
        std::shared_ptr<T> result;
        // A thrown exception becomes a default T; for Verified that means NotAllowed and no wrong
        // password.
        try {
            result = std::make_shared<T>(work());
        } catch (...) {
            // Whatever went wrong on the worker, the page gets its NotAllowedError.
            result = std::make_shared<T>(T {});
        }
        // The post happens only while the application lives; otherwise the result is dropped and
        // finish never runs.
        lifetime->use([&](shell::App& app) {
            app.main_thread().post([weak, job, result] {
                auto self = weak.lock();
                if (!self)
                    return;
                auto node = self->m_jobs.extract(job);
                if (!node.empty())
                    node.mapped()(result);
            });
        });
    };
    // A supplied runner replaces the handler's own threads entirely, and those threads are then
    // never started.
    if (m_services.run_off_main)
        return m_services.run_off_main(std::move(task));
    // Finished workers are joined and removed before a new one starts, so the list grows only with
    // threads still running.
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.done->load())
            return false;
        worker.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(Worker {std::thread([task = std::move(task), done]() mutable {
        task();
        // done is set only after the task returns, so joining a worker found done waits no more
        // than its thread's exit.
        done->store(true);
    }),
        done});
}

namespace {

// The outcome of one verification and the work that followed it.
template<typename T>
struct Verified {
    bool wrong_password = false;
    // The default stays NotAllowed unless work runs, so a failed verification or a caught
    // exception reports NotAllowed.
    Result<T> result = make_reply_error(ReplyError::NotAllowed);
};

} // namespace

template<typename T>
void PasskeyHandler::verify_then(shell::Window& window, Reply reply, PromptPurpose purpose, std::string rp_id, int attempt,
    std::function<Result<T>()> work, std::function<void(Result<T>)> finish)
{
    // A ceremony that ended before a retry or a first prompt gets no dialog.
    uint64_t ceremony = reply.ceremony();
    if (!is_current(ceremony))
        return reply.error(ReplyError::NotAllowed);
    // attempt > 1 selects the wording that says the previous password was wrong.
    VerificationText text = verification_text(purpose, rp_id, m_services.product_name, language(), attempt > 1);
    shell::DialogSpec spec;
    spec.title = text.title;
    spec.message = text.message;
    spec.entries = {shell::DialogEntry {text.password_label, "", true}};
    spec.buttons = {text.accept, text.cancel};
    spec.default_button = 0;
    spec.cancel_button = 1;
    // The window is held weakly, through a lookup by label, because the retry may come after the
    // window closed.
    std::weak_ptr<shell::Window> weak_window = m_app.get_window(window.label());
    auto on_answer = [this, weak_self = weak_from_this(), weak_window, reply, purpose, rp_id, attempt, work, finish, ceremony](
                         shell::DialogAnswer answer) mutable {
        // The password is taken and the dialog's text wiped before any early return, so no path
        // leaves it in the answer.
        SecretBytes password = take_password(answer);
        auto self = weak_self.lock();
        // Button 0 is accept. A dismissal, the cancel button, a destroyed handler or a ceremony
        // that has ended all answer NotAllowedError.
        if (!self || answer.dismissed() || *answer.button != 0 || !is_current(ceremony))
            return reply.error(ReplyError::NotAllowed);
        auto authenticator = m_services.authenticator;
        off_main<Verified<T>>(
            [authenticator, password = std::make_shared<SecretBytes>(std::move(password)), work]() {
                Verified<T> outcome;
                Status verified = authenticator->verify_user(std::move(*password));
                if (!verified.ok()) {
                    // Only PermissionDenied counts as a wrong password and earns a retry; any
                    // other verification error keeps the default NotAllowed.
                    outcome.wrong_password = verified.error().kind == ErrorKind::PermissionDenied;
                    return outcome;
                }
                outcome.result = work();
                return outcome;
            },
            [this, weak_window, reply, purpose, rp_id, attempt, work, finish, ceremony](Verified<T> outcome) mutable {
                auto window = weak_window.lock();
                // Example: with 3 attempts, wrong passwords on attempts 1 and 2 prompt again and a
                // wrong third one fails. A retry also needs the window and the ceremony to still
                // exist.
                if (outcome.wrong_password && attempt < verification_attempts && window && is_current(ceremony))
                    return verify_then<T>(*window, reply, purpose, rp_id, attempt + 1, work, finish);
                if (outcome.wrong_password)
                    return reply.error(ReplyError::NotAllowed);
                // finish runs even if the ceremony ended meanwhile; each flow's finish decides
                // what that means.
                finish(std::move(outcome.result));
            });
    };
    if (!show_dialog(ceremony, window, std::move(spec), std::move(on_answer)))
        reply.error(ReplyError::NotAllowed);
}

// The checks run in order: store readable, rp id valid for the origin, user id of 1 to 64 bytes,
// ES256 offered, not cross-platform, and no excluded credential already stored. Only then is the
// password asked for.
void PasskeyHandler::create_flow(shell::Window& window, const Origin& origin, const CreateOptions& options,
    const std::filesystem::path& store_path, Reply reply)
{
    auto store = read_passkey_store(store_path, m_services.log);
    if (!store.ok())
        return reply.error(ReplyError::NotAllowed);
    auto rp_id = resolve_rp_id(origin, options.rp.id);
    if (!rp_id.ok())
        return reply.error(ReplyError::Security);
    auto user_id = base64url_decode(options.user.id);
    if (!user_id.ok() || user_id->empty() || user_id->size() > 64)
        return reply.error(ReplyError::Type);
    if (!options.pub_key_cred_params.empty()) {
        // -7 is the COSE identifier for ES256. An empty parameter list skips this check.
        bool es256 = std::ranges::any_of(options.pub_key_cred_params, [](const Parameter& p) { return p.alg == -7 && p.type == "public-key"; });
        if (!es256)
            return reply.error(ReplyError::NotSupported);
    }
    if (options.authenticator_selection && options.authenticator_selection->authenticator_attachment == "cross-platform")
        return reply.error(ReplyError::NotAllowed);
    for (const auto& excluded : options.exclude_credentials) {
        bool stored = std::ranges::any_of(store->passkeys, [&](const Passkey& p) { return p.rp_id == *rp_id && p.id == excluded.id; });
        // An excluded credential already in the store shows a notice and answers InvalidStateError
        // once the notice ends.
        if (stored)
            return show_notice(window, existing_passkey_notice(*rp_id, language()), std::move(reply), ReplyError::InvalidState);
    }
    auto client_data = client_data_json("webauthn.create", options.challenge, origin);
    if (!client_data.ok())
        return reply.error(ReplyError::Type);

    // The plan is shared so that the worker's work and the main-thread finish both reach it; the
    // user id is re-encoded to form the stored user handle.
    auto plan = std::make_shared<CreatePlan>(CreatePlan {*rp_id, std::move(client_data).value(), base64url_encode(*user_id), options.user.name,
        options.user.display_name, options.cred_props_requested(), !store->passkeys.empty(), store_path});
    auto authenticator = m_services.authenticator;
    verify_then<MadeKey>(
        window, reply, PromptPurpose::Save, plan->rp_id, 1,
        [authenticator, plan] { return authenticator->make_key(plan->store, plan->passkeys_exist, plan->rp_id); },
        [this, weak = weak_from_this(), plan, reply](Result<MadeKey> made) {
            // finish_create runs only while the handler exists; otherwise the reply answers
            // NotAllowedError when its last copy goes.
            if (weak.lock())
                finish_create(*plan, std::move(made), reply);
        });
}

void PasskeyHandler::finish_create(const CreatePlan& plan, Result<MadeKey> made, Reply reply)
{
    if (!made.ok()) {
        m_services.log(failure_line(made.error()));
        return reply.error(ReplyError::NotAllowed);
    }
    // A ceremony cancelled meanwhile saves nothing.
    if (!is_current(reply.ceremony()))
        return reply.error(ReplyError::NotAllowed);
    auto point = PublicKeyPoint::from_bytes(made->public_point);
    if (!point.ok())
        return reply.error(ReplyError::NotAllowed);
    auto created = make_create_reply(plan.rp_id, made->credential_id, *point, plan.client_data, plan.cred_props);
    if (!created.ok()) {
        m_services.log(failure_line(created.error()));
        return reply.error(ReplyError::NotAllowed);
    }
    std::string text = create_reply_text(*created);

    // now_seconds is optional; without it the passkey is saved with a creation time of 0.
    Passkey passkey {base64url_encode(made->credential_id), plan.rp_id, plan.user_handle, plan.user_name, plan.display_name,
        base64_encode(made->token), m_services.now_seconds ? m_services.now_seconds() : 0};
    if (!save_passkey(plan.store, std::move(passkey), m_services.log).ok())
        return reply.error(ReplyError::NotAllowed);
    // The page learns of the new credential only once it is on disk.
    reply.send(text);
}

void PasskeyHandler::get_flow(shell::Window& window, const Origin& origin, const GetOptions& options, const std::filesystem::path& store_path,
    Reply reply)
{
    auto store = read_passkey_store(store_path, m_services.log);
    if (!store.ok())
        return reply.error(ReplyError::NotAllowed);
    auto rp_id = resolve_rp_id(origin, options.rp_id);
    if (!rp_id.ok())
        return reply.error(ReplyError::Security);
    std::vector<Passkey> candidates = plan_get(*store, *rp_id, options.allow_credentials);
    auto client_data = client_data_json("webauthn.get", options.challenge, origin);
    if (!client_data.ok())
        return reply.error(ReplyError::Type);
    // The client data is built before the empty check, so a bad challenge is a TypeError even when
    // there are no passkeys.
    if (candidates.empty())
        return show_notice(window, missing_passkey_notice(*rp_id, language()), std::move(reply), ReplyError::NotAllowed);

    auto plan = std::make_shared<const SignInPlan>(SignInPlan {*rp_id, std::move(client_data).value(), std::move(candidates), store_path});
    // A single candidate skips the picker and goes straight to the password prompt.
    if (plan->candidates.size() == 1)
        return sign_in(window, plan, 0, std::move(reply));
    show_picker(window, plan, std::move(reply));
}

void PasskeyHandler::show_picker(shell::Window& window, std::shared_ptr<const SignInPlan> plan, Reply reply)
{
    uint8_t lang = language();
    PickerText text = picker_text(plan->rp_id, lang);
    std::string locale = m_services.date_locale ? m_services.date_locale() : date_locale({}, lang);
    shell::DialogSpec spec;
    spec.title = text.title;
    spec.choices = picker_labels(plan->candidates, [&locale](const Passkey& p) { return saved_at(p.created, locale); });
    spec.selected_choice = 0;
    spec.buttons = {text.accept, text.cancel};
    spec.default_button = 0;
    spec.cancel_button = 1;
    std::weak_ptr<shell::Window> weak_window = m_app.get_window(window.label());
    auto on_answer = [weak = weak_from_this(), weak_window, plan, reply](shell::DialogAnswer answer) mutable {
        auto self = weak.lock();
        auto window = weak_window.lock();
        // A missing choice, or one outside the candidate list, counts the same as a cancel.
        bool chosen = !answer.dismissed() && *answer.button == 0 && answer.choice && *answer.choice < plan->candidates.size();
        if (!self || !window || !chosen)
            return reply.error(ReplyError::NotAllowed);
        self->sign_in(*window, plan, *answer.choice, reply);
    };
    if (!show_dialog(reply.ceremony(), window, std::move(spec), std::move(on_answer)))
        reply.error(ReplyError::NotAllowed);
}

void PasskeyHandler::sign_in(shell::Window& window, std::shared_ptr<const SignInPlan> plan, size_t index, Reply reply)
{
    // The passkey is copied by value so the finish lambda can keep its id and user handle.
    const Passkey passkey = plan->candidates.at(index);
    auto token = base64_decode(passkey.key);
    auto credential_id = base64url_decode(passkey.id);
    if (!token.ok() || !credential_id.ok())
        return reply.error(ReplyError::NotAllowed);
    auto auth_data = assertion_auth_data(plan->rp_id);
    auto client_data_hash = sha256_digest(plan->client_data);
    if (!auth_data.ok() || !client_data_hash.ok()) {
        m_services.log(failure_line(auth_data.ok() ? client_data_hash.error() : auth_data.error()));
        return reply.error(ReplyError::NotAllowed);
    }
    // The signed message is the authenticator data followed by the SHA-256 of the client data, as
    // WebAuthn assertions require.
    Bytes message = *auth_data;
    message.insert(message.end(), client_data_hash->begin(), client_data_hash->end());

    auto authenticator = m_services.authenticator;
    auto log = m_services.log;
    verify_then<Bytes>(
        window, reply, PromptPurpose::SignIn, plan->rp_id, 1,
        [authenticator, plan, token = std::move(token).value(), id = std::move(credential_id).value(), message]() {
            return authenticator->sign(plan->store, plan->rp_id, id, token, message);
        },
        [plan, passkey, auth_data = *auth_data, reply, log](Result<Bytes> signature) mutable {
            if (!signature.ok()) {
                log(failure_line(signature.error()));
                return reply.error(ReplyError::NotAllowed);
            }
            reply.send(get_reply_text(GetReply {passkey.id, plan->client_data, auth_data, std::move(signature).value(), passkey.user_handle}));
        });
}

namespace {

// The store of a window whose pages may use passkeys.
struct PasskeyStorePath {
    std::filesystem::path path;
};

constexpr const char* store_attachment = "passkey-store";

} // namespace

void install_passkey_handler(shell::App&, shell::Window& window, const std::filesystem::path& store)
{
    // A window keeps its first store; later calls never replace it.
    if (!window.attachment(store_attachment))
        window.attach(store_attachment, std::make_shared<PasskeyStorePath>(PasskeyStorePath {store}));
}

shell::MessageChannel passkey_channel(std::function<PasskeyServices(shell::App&)> services)
{
    struct Slot {
        std::shared_ptr<PasskeyHandler> handler;
    };
    // The slot is shared by the channel's callbacks, so the handler is created on the first
    // message and reused. A document that ends before any message arrives does nothing.
    auto slot = std::make_shared<Slot>();
    auto handler = [slot, services](shell::App& app) {
        if (!slot->handler)
            slot->handler = PasskeyHandler::create(app, services(app));
        return slot->handler;
    };
    shell::MessageChannel channel;
    channel.name = std::string(passkey_channel_name);
    channel.unanswered_reply = error_reply_text(ReplyError::NotAllowed);
    channel.on_message = [handler](shell::App& app, shell::Window& window, shell::PageMessage message, shell::MessageReply reply) {
        // Windows without the attachment were never prepared by install_passkey_handler, and their
        // messages are refused.
        auto store = std::static_pointer_cast<PasskeyStorePath>(window.attachment(store_attachment));
        if (!store)
            return reply.answer(error_reply_text(ReplyError::NotAllowed));
        handler(app)->receive(window, store->path, std::move(message), std::move(reply));
    };
    channel.on_document_ended = [slot](shell::App&, shell::Window& window) {
        if (slot->handler)
            slot->handler->document_ended(window);
    };
    return channel;
}

PasskeyServices default_passkey_services(shell::App& app)
{
    return passkey_services_verified_by(app, pam_user_verifier());
}

PasskeyServices passkey_services_verified_by(shell::App& app, std::unique_ptr<UserVerifier> verifier)
{
    PasskeyServices services;
    // The keyring label is the product name plus " passkeys", for example "trov passkeys" when no
    // name is configured.
    std::string label = app.context().config.product_name.value_or("trov") + " passkeys";
    services.authenticator = std::make_shared<Authenticator>(std::move(verifier), app.platform().keyring(), label);
    services.dialogs = &app.dialogs();
    services.language = [] { return system_chinese_variant(process_environment); };
    services.date_locale = [] { return date_locale(process_environment, system_chinese_variant(process_environment)); };
    services.product_name = app.context().config.product_name.value_or("");
    services.now_seconds = [] {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        // Clock times before the epoch are clamped to 0 before the unsigned cast.
        return uint64_t(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    };
    return services;
}

} // namespace trov::passkey
