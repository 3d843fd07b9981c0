#include "base/json_reader.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

using namespace trov;

namespace {

struct ErrorCase {
    const char* text;
    const char* error;
};

class JsonReaderErrors : public testing::TestWithParam<ErrorCase> { };

TEST_P(JsonReaderErrors, RefusesWithPosition)
{
    auto result = json::parse(GetParam().text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonReaderErrors,
    testing::Values(ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"{\"a\": 1} x", "trailing characters at line 1 column 10"},
        ErrorCase{"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        ErrorCase{"[1,]", "trailing comma at line 1 column 4"},
        ErrorCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        ErrorCase{"{a: 1}", "key must be a string at line 1 column 2"},
        ErrorCase{"[01]", "invalid number at line 1 column 3"},
        ErrorCase{"[1.]", "invalid number at line 1 column 4"},
        ErrorCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ErrorCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
        ErrorCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        ErrorCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        ErrorCase{"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        ErrorCase{"1e999", "number out of range at line 1 column 5"}),
    [](const auto& info) { return trov::cases::name(info.index, info.param.error); });

TEST(JsonReader, KeepsDuplicateMembersInOrderWithPositions)
{
    auto result = json::parse("{\"a\": 1,\n \"a\": \"x\"}");
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto& members = result->members;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].value.text, "1");
    EXPECT_EQ(members[1].value.text, "x");
    EXPECT_EQ(members[1].key_end.line, 2u);
    EXPECT_EQ(members[1].key_end.column, 4u);
    EXPECT_EQ(members[1].value.end.column, 9u);
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs)
{
    auto result = json::parse(R"("a\n\u00e9\ud83d\ude00\/")");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->text, "a\n\xC3\xA9\xF0\x9F\x98\x80/");
}

TEST(JsonReader, LimitsDepth)
{
    std::string deep(129, '[');
    deep += std::string(129, ']');
    auto refused = json::parse(deep);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "recursion limit exceeded at line 1 column 129");
    EXPECT_TRUE(json::parse(deep.substr(1, 256)).ok());
}

TEST(JsonReader, IntegersWithoutCoercion)
{
    auto number = [](const char* text) { return json::parse(text).value(); };
    EXPECT_EQ(json::to_uint64(number("4294967295")), 4294967295u);
    EXPECT_EQ(json::to_uint64(number("-1")), std::nullopt);
    EXPECT_EQ(json::to_uint64(number("100.0")), std::nullopt);
    EXPECT_EQ(json::to_uint64(number("1e2")), std::nullopt);
    EXPECT_EQ(json::to_int64(number("9223372036854775808")), std::nullopt);
    EXPECT_EQ(json::to_int64(number("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(json::describe_unexpected(number("100.0")), "floating point `100.0`");
    EXPECT_EQ(json::describe_unexpected(number("-1")), "integer `-1`");
}

} // namespace
