#pragma once

// How every channel takes a page's message in. The engine hands a message over whole, and reading
// it (converting its text, parsing it) is the shell's work on the main loop, which every window
// waits for. So a channel asks first how long the message is, which costs nothing, and refuses
// one over its limit unread; it then reads only the token at its start and refuses a message of
// no current document; only then does it read the rest, as JSON no deeper than it allows.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trov::shell {

// A message as the engine holds it, converted only as far as it is asked for.
class MessageText {
public:
    virtual ~MessageText() = default;
    // Its length in UTF-16 code units; none for a value that is no text.
    virtual std::optional<size_t> length() = 0;
    // Its first `count` code units, as UTF-8.
    virtual std::string head(size_t count) = 0;
    // All of it as UTF-8, valid while this object lives.
    virtual std::string_view whole() = 0;
};

struct ChannelLimits {
    // The longest message, in UTF-16 code units.
    size_t longest = 0;
    // The deepest nesting of arrays and objects in the JSON it carries.
    size_t deepest = 0;
    // The most values in that JSON (base/json_reader.h counts them). Each costs the reader about
    // as much as a hundred bytes of a string, so a message of many small ones holds up the main
    // loop many times longer than one of the same length that is mostly text.
    size_t most_values = 0;
};

namespace channel_limits {

constexpr size_t mebibyte = 1024 * 1024;

// Page commands. The largest that pages send legitimately are a download of a long address and
// a notification with an image in a data address; 1 MiB holds them. The limit bounds what one
// message from a document costs the main loop, which every window shares: the engine's
// conversion of a message's text and the shell's reading of it take about 12 ms per mebibyte
// of text in a script of three-byte characters (ASCII takes a quarter of that) on a busy
// machine, so a call of the largest size stays within a frame in any language. The arguments
// nest a few levels and hold a few values: a path's parts, a notification's actions.
inline constexpr ChannelLimits invoke {mebibyte + 64 * 1024, 32, 8192};
// What a window.open call asks for: its address and the features text, as long as page commands.
inline constexpr ChannelLimits window_features {mebibyte + 64 * 1024, 4, 16};
// A document reporting which it is: a key and its address.
inline constexpr ChannelLimits document_report {2 * mebibyte + 64, 0, 0};
// Messages of extensions, from their pages and content scripts, which carry what extensions keep
// in their storage and the rules of their content filters (30,000 dynamic rules in one call, a
// few hundred thousand values): pages cannot post to these channels, and an extension's own
// messages may be long. As deep as the shell's readers go. Reading one of the largest holds the
// main loop for several frames; the limits keep it to a fraction of a second and the memory it
// takes to a few times its length.
inline constexpr ChannelLimits extension {16 * mebibyte, 128, 512 * 1024};
// What a script that the shell runs in an extension page gives back: a settings page's answer,
// a few words, or its settings snapshot, which is kept up to 1 MiB; longer ones are not read.
inline constexpr size_t longest_page_answer = mebibyte + 64 * 1024;

} // namespace channel_limits

enum class Refusal {
    // The page posted something that is not a text.
    NotText,
    // Longer than the channel takes.
    TooLong,
    // No token of a current document at its start.
    UnknownSender,
    // Nested deeper than the channel takes.
    TooDeep,
    // Holds more values than the channel takes.
    TooMany,
    // Not what the channel carries.
    Malformed,
};

std::string_view describe(Refusal);

// A message once its sender is known.
struct SenderMessage {
    std::string token;
    // Everything after "<token>:".
    std::string_view rest;
};

// Reads a message "<token>:<rest>" of at most `longest` code units whose token is `token_length`
// long: the length first, then the token, and the rest only when `known` accepts the token (a
// message of a few kilobytes is read at once, which costs no more than reading its head).
std::variant<Refusal, SenderMessage> read_from_sender(MessageText&, size_t longest, size_t token_length,
    const std::function<bool(std::string_view token)>& known);

// The JSON a message carries, read within the channel's depth and number of values.
std::variant<Refusal, nlohmann::json> read_json(std::string_view text, const ChannelLimits&);

// A page command's call, `{"cmd": <name>, "args": <object or null>}`.
struct InvokeCall {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
};

std::variant<Refusal, InvokeCall> read_invoke_call(std::string_view text);

} // namespace trov::shell
