#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace trov::passkey {

// The errors a passkey request can end with. The numbers are the codes the handler uses; the
// names are what the error reply carries to the page.
enum class ReplyError : uint8_t {
    NotAllowed = 0,
    Security = 1,
    InvalidState = 2,
    NotSupported = 3,
    Type = 4,
};

// "NotAllowedError", "SecurityError", "InvalidStateError", "NotSupportedError", "TypeError".
std::string_view reply_error_name(ReplyError);

// An error value whose message is the reply error's name, so a failed check can travel as an
// ordinary `Result` and still be answered with the right name.
Error make_reply_error(ReplyError);

// The reply error an error stands for, if it was made by `make_reply_error`.
std::optional<ReplyError> reply_error_of(const Error&);

} // namespace trov::passkey
