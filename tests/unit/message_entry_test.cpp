// Every channel takes a page's message in the same order: its length, then its sender's token,
// and only then the rest, read as JSON no deeper than the channel allows. A message over the
// limit or from no current document is refused before its text is read.
#include "app/extensions/messaging.h"
#include "base/json_values.h"
#include "passkey/messages.h"
#include "shell/message_channel.h"
#include "shell/message_entry.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace trov;
using namespace trov::shell;

namespace {

const std::string token = "0123456789abcdef0123456789abcdef";
const std::string stranger = "fedcba9876543210fedcba9876543210";

// A message whose length the engine tells apart from its text, which records how far it was read.
class FakeMessage final : public MessageText {
public:
    FakeMessage(std::optional<size_t> length, std::string text)
        : m_length(length)
        , m_text(std::move(text))
    {
    }
    std::optional<size_t> length() override { return m_length; }
    std::string head(size_t count) override
    {
        head_read = true;
        return m_text.substr(0, count);
    }
    std::string_view whole() override
    {
        whole_read = true;
        return m_text;
    }

    bool head_read = false;
    bool whole_read = false;

private:
    std::optional<size_t> m_length;
    std::string m_text;
};

FakeMessage text_message(std::string text)
{
    size_t length = text.size();
    return FakeMessage(length, std::move(text));
}

std::string nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// One channel as the backend reads it: the sender's token, then what the channel makes of the rest.
struct Channel {
    const char* name;
    size_t longest;
    std::function<std::optional<Refusal>(std::string_view rest)> read_rest;
};

std::optional<Refusal> refusal_of(const auto& read)
{
    if (auto* refusal = std::get_if<Refusal>(&read))
        return *refusal;
    return std::nullopt;
}

// What each channel makes of the text after the token.
std::optional<Refusal> read_page_command(std::string_view rest)
{
    return refusal_of(read_invoke_call(rest));
}

std::optional<Refusal> read_window_features(std::string_view rest)
{
    return refusal_of(read_json(rest, channel_limits::window_features));
}

// The host reads an extension message's body later; the backend checks only its nesting.
std::optional<Refusal> read_extension_message(std::string_view rest)
{
    return json::nesting_within(rest, channel_limits::extension.deepest) ? std::nullopt : std::optional(Refusal::TooDeep);
}

std::optional<Refusal> read_nothing(std::string_view)
{
    return std::nullopt;
}

const Channel channels[] = {
    {"page commands", channel_limits::invoke.longest, read_page_command},
    {"window features", channel_limits::window_features.longest, read_window_features},
    {"passkeys", MessageChannel {}.longest_message, read_nothing},
    {"extension messages", channel_limits::extension.longest, read_extension_message},
    {"document reports", channel_limits::document_report.longest, read_nothing},
};

struct Outcome {
    std::optional<Refusal> refusal;
    bool head_read;
    bool whole_read;
};

Outcome take_in(const Channel& channel, FakeMessage& message)
{
    auto read = read_from_sender(message, channel.longest, token.size(), [](std::string_view given) { return given == token; });
    std::optional<Refusal> refusal = refusal_of(read);
    if (!refusal)
        refusal = channel.read_rest(std::get<SenderMessage>(read).rest);
    return {refusal, message.head_read, message.whole_read};
}

class EveryChannel : public testing::TestWithParam<Channel> { };

TEST_P(EveryChannel, RefusesUnreadWhatIsTooLongOrFromNoCurrentDocument)
{
    const Channel& channel = GetParam();
    struct Case {
        const char* what;
        FakeMessage message;
        std::optional<Refusal> refusal;
        bool head_read;
        bool whole_read;
    };
    Case cases[] = {
        // The engine says how long it is; nothing of it is read.
        {"one code unit over the limit, with a valid token", FakeMessage(channel.longest + 1, token + ":" + nested(4)), Refusal::TooLong, false,
            false},
        {"something that is not a text", FakeMessage(std::nullopt, ""), Refusal::NotText, false, false},
        // Only the head is read.
        {"no token", text_message(nested(100000)), Refusal::UnknownSender, true, false},
        {"the token of no current document", text_message(stranger + ":" + nested(100000)), Refusal::UnknownSender, true, false},
        {"a token without its colon", text_message(token + nested(100000)), Refusal::UnknownSender, true, false},
        {"a token cut short", text_message(token.substr(0, 31) + ":" + nested(100000)), Refusal::UnknownSender, true, false},
        {"a token of another case", text_message("0123456789ABCDEF0123456789ABCDEF:" + nested(100000)), Refusal::UnknownSender, true,
            false},
        // A message of a few kilobytes costs no more to read whole than its head.
        {"a short message of no current document", text_message(stranger + ":" + nested(8)), Refusal::UnknownSender, false, true},
    };
    for (auto& one : cases) {
        SCOPED_TRACE(one.what);
        Outcome outcome = take_in(channel, one.message);
        EXPECT_EQ(outcome.refusal, one.refusal);
        EXPECT_EQ(outcome.head_read, one.head_read);
        EXPECT_EQ(outcome.whole_read, one.whole_read);
    }

    // At the limit from a current document, the message is read.
    std::string at_limit = token + ":" + R"({"cmd":"set_zoom","args":{"note":")";
    at_limit += std::string(std::min<size_t>(channel.longest, 4 * 1024 * 1024) - at_limit.size() - 4, 'a') + R"("}})";
    FakeMessage message(channel.longest, at_limit);
    Outcome outcome = take_in(channel, message);
    EXPECT_TRUE(outcome.whole_read);
    EXPECT_EQ(outcome.refusal, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryChannel, testing::ValuesIn(channels),
    [](const testing::TestParamInfo<Channel>& info) { return cases::name(info.index, info.param.name); });

TEST(ChannelsThatCarryJson, RefuseNestingDeeperThanTheyTake)
{
    struct Case {
        const char* channel;
        std::function<std::optional<Refusal>(std::string_view)> read;
        size_t deepest;
    };
    const Case cases[] = {
        {"page commands", read_page_command, channel_limits::invoke.deepest},
        {"window features", read_window_features, channel_limits::window_features.deepest},
        {"extension messages", read_extension_message, channel_limits::extension.deepest},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.channel);
        // As deep as allowed inside the call's object, then one level more.
        auto call = [](size_t depth) { return R"({"cmd":"set_zoom","args":)" + nested(depth - 1) + "}"; };
        EXPECT_NE(one.read(call(one.deepest)), Refusal::TooDeep);
        EXPECT_EQ(one.read(call(one.deepest + 1)), Refusal::TooDeep);
        // Megabytes of brackets are refused at the first level too deep.
        EXPECT_EQ(one.read(std::string(8 * 1024 * 1024, '[')), Refusal::TooDeep);
    }
}

// Every value costs the reader time on the main loop: a channel that carries JSON reads as many
// as it takes and refuses the message at the one after, whatever stands around them.
TEST(ChannelsThatCarryJson, RefuseMoreValuesThanTheyTake)
{
    struct Case {
        const char* channel;
        // Whether the text was refused for its number of values.
        std::function<bool(const std::string&)> too_many;
        // A text of `count` values: its start, the value repeated, and its end.
        std::string start;
        size_t values_around;
        std::string end;
        size_t most;
    };
    const Case cases[] = {
        {"page commands", [](const std::string& text) { return read_page_command(text) == Refusal::TooMany; },
            R"({"cmd":"x","args":[)", 3, "]}", channel_limits::invoke.most_values},
        {"window features", [](const std::string& text) { return read_window_features(text) == Refusal::TooMany; },
            R"({"url":"a","features":"","x":[)", 4, "]}", channel_limits::window_features.most_values},
        {"extension messages", [](const std::string& text) { return refusal_of(extensions::read_message_body(text)) == Refusal::TooMany; },
            R"({"type":"x","x":[)", 3, "]}", channel_limits::extension.most_values},
        {"passkey requests",
            [](const std::string& text) {
                auto read = passkey::parse_request(text);
                return !read.ok() && read.error().message.starts_with("too many values");
            },
            R"({"id":1,"kind":"available","x":[)", 4, "]}", 8192},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.channel);
        auto text = [&](size_t count, const std::string& item) {
            std::string out = one.start;
            for (size_t i = 0; i + one.values_around < count; ++i)
                out += (i ? "," : "") + item;
            return out + one.end;
        };
        for (const std::string item : {"0", "[]", "{}", "\"\""}) {
            SCOPED_TRACE(item);
            EXPECT_FALSE(one.too_many(text(one.most, item)));
            EXPECT_TRUE(one.too_many(text(one.most + 1, item)));
        }
        // A text far over the count is refused as well, and nesting that is too deep first.
        EXPECT_TRUE(one.too_many(text(one.most * 64, "0")));
        EXPECT_FALSE(one.too_many(one.start + std::string(100000, '[')));
    }
}

// The readers of the values behind the channels tell an unsigned integer from a signed one, as
// nlohmann's own reader gives them.
TEST(ChannelsThatCarryJson, ReadIntegersWithoutASignAsUnsigned)
{
    auto read = extensions::read_message_body(R"({"run":3,"below":-3,"largest":18446744073709551615,"half":0.5})");
    auto* body = std::get_if<nlohmann::json>(&read);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE((*body)["run"].is_number_unsigned());
    EXPECT_TRUE((*body)["below"].is_number_integer() && !(*body)["below"].is_number_unsigned());
    EXPECT_EQ((*body)["below"].get<int64_t>(), -3);
    EXPECT_EQ((*body)["largest"].get<uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE((*body)["half"].is_number_float());
}

TEST(PageCommandCalls, AreReadStrictly)
{
    struct Case {
        const char* text;
        std::optional<Refusal> refusal;
        const char* command;
        const char* args;
    };
    const Case cases[] = {
        {R"({"cmd":"set_zoom","args":{"percent":150}})", std::nullopt, "set_zoom", R"({"percent":150})"},
        {R"({"cmd":"quit_app"})", std::nullopt, "quit_app", "{}"},
        {R"({"cmd":"quit_app","args":null})", std::nullopt, "quit_app", "{}"},
        {R"({"cmd":"x","args":[1,-2,18446744073709551615,0.5,"\u00e9\n"]})", std::nullopt, "x", R"([1,-2,18446744073709551615,0.5,"é\n"])"},
        {R"({"cmd":"x","args":{"a":1,"a":2}})", Refusal::Malformed, nullptr, nullptr},
        {R"({"cmd":7})", Refusal::Malformed, nullptr, nullptr},
        {R"(["set_zoom"])", Refusal::Malformed, nullptr, nullptr},
        {R"({"cmd":"x"} trailing)", Refusal::Malformed, nullptr, nullptr},
        {"{\"cmd\":\"x\",\"args\":\"\xff\"}", Refusal::Malformed, nullptr, nullptr},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.text);
        auto call = read_invoke_call(one.text);
        EXPECT_EQ(refusal_of(call), one.refusal);
        if (auto* read = std::get_if<InvokeCall>(&call)) {
            EXPECT_EQ(read->command, one.command);
            EXPECT_EQ(read->args.dump(), one.args);
        }
    }
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly)
{
    EXPECT_TRUE(json::nesting_within(R"({"a":"[[[[[[","b":["\"[[[[["]})", 2));
    EXPECT_FALSE(json::nesting_within(R"({"a":[[1]]})", 2));
    EXPECT_TRUE(json::nesting_within(R"({"a":[[1]]})", 3));
    // An escaped backslash ends before the quote that closes the string.
    EXPECT_FALSE(json::nesting_within(R"(["\\",[[]]])", 2));
}

} // namespace
