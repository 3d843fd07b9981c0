/*
 * Maps ReplyError values to their reply names and back, so an error made by make_reply_error can
 * be recognised later from its message alone.
 */
#include "passkey/errors.h"

#include <array>
#include <string>

namespace trov::passkey {

static constexpr std::array<std::string_view, 5> reply_error_names = {
    "NotAllowedError",
    "SecurityError",
    "InvalidStateError",
    "NotSupportedError",
    "TypeError",
};

std::string_view reply_error_name(ReplyError error)
{
    // at() throws std::out_of_range for a value outside 0..4 instead of reading past the array.
    return reply_error_names.at(static_cast<size_t>(error));
}

Error make_reply_error(ReplyError error)
{
    return make_error(std::string(reply_error_name(error)), ErrorKind::InvalidInput);
}

std::optional<ReplyError> reply_error_of(const Error& error)
{
    for (size_t i = 0; i < reply_error_names.size(); ++i) {
        // Only an exact match counts, so a message such as "TypeError: x" maps to no reply error.
        if (error.message == reply_error_names[i])
            return static_cast<ReplyError>(i);
    }
    return std::nullopt;
}

} // namespace trov::passkey
