/*
 * Turns a page's raw message into what a channel acts on, refusing it as cheaply as it can.
 * read_from_sender checks the length and then the sender token before the rest of the text is
 * used. read_json parses within a channel's limits, and read_invoke_call uses it with the invoke
 * limits, then pulls out the command and its arguments. describe gives each Refusal a sentence.
 */
#include "shell/message_entry.h"

#include "base/json_values.h"

namespace trov::shell {

std::string_view describe(Refusal refusal)
{
    switch (refusal) {
    case Refusal::NotText:
        return "the message is not a text";
    case Refusal::TooLong:
        return "the message is longer than this channel takes";
    case Refusal::UnknownSender:
        return "the message is not from a current document";
    case Refusal::TooDeep:
        return "the message nests deeper than this channel takes";
    case Refusal::TooMany:
        return "the message holds more values than this channel takes";
    case Refusal::Malformed:
        return "the message is malformed";
    }
    // Reached only for a value outside the enumerators.
    return "the message is refused";
}

std::variant<Refusal, SenderMessage> read_from_sender(MessageText& message, size_t longest, size_t token_length,
    const std::function<bool(std::string_view token)>& known)
{
    auto length = message.length();
    if (!length)
        return Refusal::NotText;
    if (*length > longest)
        return Refusal::TooLong;
    // A token is hexadecimal: as many code units as bytes. A short message costs no more to read
    // whole than its head alone, so it is read at once; a longer one only once its sender is
    // known.
    constexpr size_t short_message = 4096;
    std::string head = *length <= short_message ? std::string(message.whole().substr(0, token_length + 1)) : message.head(token_length + 1);
    // With token_length 32, the head must be exactly 33 units ending in ':'. A shorter message or
    // any other separator counts as an unknown sender.
    if (head.size() != token_length + 1 || head.back() != ':')
        return Refusal::UnknownSender;
    head.pop_back();
    if (!known(head))
        return Refusal::UnknownSender;
    std::string_view whole = message.whole();
    // The offset is capped at the whole text's size, so substr never starts past its end.
    return SenderMessage {std::move(head), whole.substr(std::min(whole.size(), token_length + 1))};
}

std::variant<Refusal, nlohmann::json> read_json(std::string_view text, const ChannelLimits& limits)
{
    auto value = json::read_value(text, limits.deepest, limits.most_values);
    if (value.ok())
        return std::move(value).value();
    const std::string& error = value.error().message;
    // Each refusal is told apart by the wording of the reader's error message. If that wording
    // changes, these cases fall back to Malformed.
    if (error.starts_with("recursion limit exceeded"))
        return Refusal::TooDeep;
    return error.starts_with("too many values") ? Refusal::TooMany : Refusal::Malformed;
}

std::variant<Refusal, InvokeCall> read_invoke_call(std::string_view text)
{
    auto read = read_json(text, channel_limits::invoke);
    if (auto* refusal = std::get_if<Refusal>(&read))
        return *refusal;
    auto& call = std::get<nlohmann::json>(read);
    if (!call.is_object())
        return Refusal::Malformed;
    auto command = call.find("cmd");
    if (command == call.end() || !command->is_string())
        return Refusal::Malformed;
    InvokeCall out;
    out.command = std::move(command->get_ref<std::string&>());
    // An absent or null args leaves the default empty object; any other value, even one that is
    // not an object, is passed on as it is.
    if (auto args = call.find("args"); args != call.end() && !args->is_null())
        out.args = std::move(*args);
    return out;
}

} // namespace trov::shell
