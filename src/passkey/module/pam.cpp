/*
 * Checks a user's password through PAM for the passkey module. pam_check_password starts a PAM
 * transaction for the service and user, and the converse callback answers the stack's prompts from
 * a Conversation that holds the password and user name. pam_can_verify only tests whether a
 * transaction can start.
 */
#include "passkey/module/passkey_module.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace trov::passkey {

namespace {

// Shared with converse through PAM's appdata pointer; password_given persists across calls within
// one transaction, so only one hidden prompt is ever answered.
struct Conversation {
    const SecretBytes* password = nullptr;
    const std::string* user = nullptr;
    bool password_given = false;
};

// PAM frees each response with free(), so answers are copied into malloc'd buffers; a failed
// allocation leaves a null response.
char* copy_text(std::string_view text)
{
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

// Answers the stack's first hidden prompt with the password and a visible one with the user's
// name; messages are only shown by modules, so they get empty answers. A second hidden prompt
// (a one-time code, say) has no answer here and ends the check.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data)
{
    auto* conversation = static_cast<Conversation*>(data);
    // Counts outside 1 to PAM_MAX_NUM_MSG are refused before anything is allocated.
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // calloc leaves every resp null, so the refuse path frees only the answers actually given.
    auto* answers = static_cast<struct pam_response*>(std::calloc(size_t(count), sizeof(struct pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            if (conversation->password_given)
                goto refuse;
            conversation->password_given = true;
            answers[i].resp = copy_text(conversation->password->text());
            break;
        case PAM_PROMPT_ECHO_ON:
            answers[i].resp = copy_text(*conversation->user);
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            goto refuse;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;

// Answers already written, possibly the password, are zeroed before they are freed, and no partial
// response reaches PAM.
refuse:
    for (int i = 0; i < count; ++i) {
        if (answers[i].resp) {
            explicit_bzero(answers[i].resp, std::strlen(answers[i].resp));
            std::free(answers[i].resp);
        }
    }
    std::free(answers);
    return PAM_CONV_ERR;
}

} // namespace

bool pam_can_verify(std::string_view service, std::string_view user)
{
    if (service.empty() || user.empty())
        return false;
    std::string service_name(service);
    std::string user_name(user);
    // The password is empty here because only pam_start runs, and it does not call the
    // conversation; success means PAM could open a transaction for this service and user.
    SecretBytes nothing;
    Conversation conversation {&nothing, &user_name};
    struct pam_conv conv {converse, &conversation};
    pam_handle_t* handle = nullptr;
    int status = pam_start(service_name.c_str(), user_name.c_str(), &conv, &handle);
    if (handle)
        pam_end(handle, status);
    return status == PAM_SUCCESS;
}

Status pam_check_password(std::string_view service, std::string_view user, SecretBytes password)
{
    std::string service_name(service);
    std::string user_name(user);
    Conversation conversation {&password, &user_name};
    struct pam_conv conv {converse, &conversation};
    pam_handle_t* handle = nullptr;
    int status = pam_start(service_name.c_str(), user_name.c_str(), &conv, &handle);
    if (status == PAM_SUCCESS)
        status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    // The reason text is taken while the handle is still open, since pam_strerror needs it.
    std::string reason = handle ? pam_strerror(handle, status) : "PAM could not start";
    if (handle)
        pam_end(handle, status);
    password.wipe();
    if (status == PAM_SUCCESS)
        return {};
    // These statuses mean the user or the password was refused and become PermissionDenied; any
    // other failure is Other.
    bool refused = status == PAM_AUTH_ERR || status == PAM_USER_UNKNOWN || status == PAM_MAXTRIES || status == PAM_CRED_INSUFFICIENT;
    return make_error("user verification: " + reason, refused ? ErrorKind::PermissionDenied : ErrorKind::Other);
}

} // namespace trov::passkey
