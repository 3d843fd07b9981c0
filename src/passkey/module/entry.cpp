// The passkey module's entry point: the one symbol it exports.

#include "passkey/module/passkey_module.h"

extern "C" __attribute__((visibility("default"))) const trov::passkey::PasskeyModule* TROV_PASSKEY_MODULE_ENTRY()
{
    using namespace trov::passkey;
    static const PasskeyModule module {
        generate_key_pair,
        random_secret,
        random_bytes,
        wrap_private_key,
        unwrap_private_key,
        sign_message,
        openssl_sha256,
        pam_can_verify,
        pam_check_password,
    };
    return &module;
}
