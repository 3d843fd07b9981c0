/*
 * Tests json::parse and its number helpers: error messages with line and column, duplicate members
 * kept in order with positions, escape and surrogate decoding, a string reader checked around
 * eight-byte runs, a nesting limit, integer conversions that refuse floats and out-of-range
 * values, and number reading under a C locale with a decimal comma. Messages are compared as whole
 * strings, so a change of wording or of how columns count breaks these tests. A column is the
 * 1-based byte of the fault: in {"a": 1} x the x is the tenth byte, so column 10; an empty text
 * reports column 0.
 */
#include "base/json_reader.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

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

// Each message becomes part of its test's name through cases::name, together with the row's index.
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
    // A raw string, so the backslashes reach the parser as escapes rather than being taken by the
    // compiler.
    auto result = json::parse(R"("a\n\u00e9\ud83d\ude00\/")");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->text, "a\n\xC3\xA9\xF0\x9F\x98\x80/");
}

// A string's characters are taken in runs, eight bytes at a time where it can: every kind of
// character reads the same, and every fault is refused with the same message at the same place,
// wherever it falls around those eight bytes and whatever stands before or after it.
TEST(JsonReader, ReadsEveryCharacterOfAStringWhereverItFalls)
{
    // One fragment placed inside a string literal, with what it must read as or the error it must
    // give.
    struct Piece {
        const char* bytes;
        // What it reads as; null when it is refused.
        const char* decoded;
        const char* error;
        // The byte of the piece the error is reported at.
        size_t error_at;
    };
    const Piece pieces[] = {
        {"\xC2\x80", "\xC2\x80", nullptr, 0},
        {"\xDF\xBF", "\xDF\xBF", nullptr, 0},
        {"\xE0\xA0\x80", "\xE0\xA0\x80", nullptr, 0},
        {"\xE2\x82\xAC", "\xE2\x82\xAC", nullptr, 0},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF", nullptr, 0},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80", nullptr, 0},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", nullptr, 0},
        {"\x7F~ ", "\x7F~ ", nullptr, 0},
        {"\\u00e9\\ud83d\\ude00", "\xC3\xA9\xF0\x9F\x98\x80", nullptr, 0},
        {"\\\"\\\\\\/\\b\\f\\n\\r\\t", "\"\\/\b\f\n\r\t", nullptr, 0},
        {"\xC0\x80", nullptr, "invalid unicode code point", 0},
        {"\xC1\xBF", nullptr, "invalid unicode code point", 0},
        {"\xE0\x9F\xBF", nullptr, "invalid unicode code point", 2},
        {"\xF0\x8F\xBF\xBF", nullptr, "invalid unicode code point", 3},
        {"\xED\xA0\x80", nullptr, "invalid unicode code point", 2},
        {"\xF4\x90\x80\x80", nullptr, "invalid unicode code point", 3},
        {"\xF5\x80\x80\x80", nullptr, "invalid unicode code point", 0},
        {"\x80", nullptr, "invalid unicode code point", 0},
        {"\xE2\x82", nullptr, "invalid unicode code point", 1},
        {"\xE2\x28\xA1", nullptr, "invalid unicode code point", 0},
        {"\x01", nullptr, "control character (\\u0000-\\u001F) found while parsing a string", 0},
        {"\x1F", nullptr, "control character (\\u0000-\\u001F) found while parsing a string", 0},
        {"\x1B", nullptr, "control character (\\u0000-\\u001F) found while parsing a string", 0},
        {"\\x", nullptr, "invalid escape", 1},
        {"\\u12G4", nullptr, "invalid escape", 4},
        {"\\udc00", nullptr, "lone leading surrogate in hex escape", 5},
    };
    // Each piece is tried in 30 placements: 10 lead lengths times 3 tail lengths.
    for (const auto& piece : pieces) {
        // Lead lengths 0 to 9 put the piece at every offset of an eight-byte run and one past it;
        // tails of 0, 1 and 8 bytes put the closing quote right after it, one byte later, or a
        // whole run later.
        for (size_t before = 0; before <= 9; ++before) {
            for (size_t after : {0, 1, 8}) {
                std::string text = "\"" + std::string(before, 'a') + piece.bytes + std::string(after, 'b') + "\"";
                // The piece's index comes from the pointer difference within the array.
                SCOPED_TRACE(testing::Message() << "piece " << &piece - pieces << " after " << before << " bytes, before " << after);
                auto result = json::parse(text);
                if (piece.decoded) {
                    ASSERT_TRUE(result.ok()) << result.error().message;
                    EXPECT_EQ(result->text, std::string(before, 'a') + piece.decoded + std::string(after, 'b'));
                } else {
                    ASSERT_FALSE(result.ok());
                    // The opening quote is column 1, so the piece's first byte is column before +
                    // 2; with 3 leading bytes and error_at 2 the message must say column 7.
                    EXPECT_EQ(result.error().message,
                        std::string(piece.error) + " at line 1 column " + std::to_string(2 + before + piece.error_at));
                }
            }
        }
    }

    // A long text in several scripts reads whole, and a fault after it is placed by its bytes.
    std::string long_text;
    // Each repeat is 1 + 2 + 3 + 4 + 1 = 11 bytes, so the text is 11000 bytes long.
    for (int i = 0; i < 1000; ++i)
        long_text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
    auto read = json::parse("\"" + long_text + "\"");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->text, long_text);
    // A lead byte followed directly by the closing quote, which cannot continue it.
    auto refused = json::parse("\"" + long_text + "\xC3\"");
    ASSERT_FALSE(refused.ok());
    // The quote is column 1 and the text fills columns 2 to 11001, so the stray byte is column
    // 11002: columns count bytes, not characters.
    EXPECT_EQ(refused.error().message, "invalid unicode code point at line 1 column " + std::to_string(long_text.size() + 2));
}

TEST(JsonReader, LimitsDepth)
{
    // The 129th opening bracket is the one refused, as the expected column shows.
    std::string deep(129, '[');
    deep += std::string(129, ']');
    auto refused = json::parse(deep);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "recursion limit exceeded at line 1 column 129");
    // The middle 256 characters are 128 brackets each way, so nesting of exactly 128 is accepted.
    EXPECT_TRUE(json::parse(deep.substr(1, 256)).ok());
}

TEST(JsonReader, IntegersWithoutCoercion)
{
    auto number = [](const char* text) { return json::parse(text).value(); };
    // 4294967295 is two to the 32nd minus one.
    EXPECT_EQ(json::to_uint64(number("4294967295")), 4294967295u);
    EXPECT_EQ(json::to_uint64(number("-1")), std::nullopt);
    // 100.0 and 1e2 hold whole values but are written as floats, so neither is turned into an
    // integer.
    EXPECT_EQ(json::to_uint64(number("100.0")), std::nullopt);
    EXPECT_EQ(json::to_uint64(number("1e2")), std::nullopt);
    // One more than the largest int64 is refused, while the smallest int64, a number of the same
    // digits, is accepted.
    EXPECT_EQ(json::to_int64(number("9223372036854775808")), std::nullopt);
    EXPECT_EQ(json::to_int64(number("-9223372036854775808")), INT64_MIN);
    // The text of the number is quoted as written, with its kind named first.
    EXPECT_EQ(json::describe_unexpected(number("100.0")), "floating point `100.0`");
    EXPECT_EQ(json::describe_unexpected(number("-1")), "integer `-1`");
}

// Switches the numeric conventions of the C library to a locale with a decimal comma, as the
// program's own start-up does with the user's locale, and back when it ends.
class DecimalCommaLocale {
public:
    // Remembers the current LC_NUMERIC name, then keeps the first candidate that can be set and
    // whose decimal point is a comma. setlocale returns storage that later calls may overwrite, so
    // the name is copied into a string first. When no candidate fits, the previous locale is set
    // back and the saved name cleared, which is what active() then reports.
    DecimalCommaLocale()
    {
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",")
                return;
        }
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        m_previous.clear();
    }
    // Restores only when a comma locale was actually set.
    ~DecimalCommaLocale()
    {
        if (!m_previous.empty())
            std::setlocale(LC_NUMERIC, m_previous.c_str());
    }
    bool active() const { return !m_previous.empty(); }

private:
    // Empty when no comma locale was set and nothing needs restoring.
    std::string m_previous;
};

TEST(JsonReader, NumbersReadTheSameInALocaleWithADecimalComma)
{
    DecimalCommaLocale locale;
    // scripts/setup generates de_DE.UTF-8; without a comma locale this test would show nothing.
    ASSERT_TRUE(locale.active()) << "no locale with a decimal comma (run scripts/setup)";
    struct Case {
        const char* text;
        // The value read, or none when the text is refused as out of range.
        std::optional<double> value;
    };
    // 1.7976931348623157e308 is the largest finite double and is read exactly; 1.8e308 is above it
    // and refused, while 1e-400 is too small and reads as 0.0.
    const Case cases[] = {
        {"1.5", 1.5},
        {"-2.25e-3", -0.00225},
        {"0.1", 0.1},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1e-400", 0.0},
        {"1.5e400", std::nullopt},
        {"-1.5e400", std::nullopt},
        {"1.8e308", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse(c.text);
        if (!c.value) {
            ASSERT_FALSE(parsed.ok()) << c.text;
            // Only the first 19 characters, the words without a position, are compared.
            EXPECT_EQ(parsed.error().message.substr(0, 19), "number out of range") << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
        // Compared for exact equality, so the reader must give the same nearest double as the
        // compiler's literal, as 0.1 shows.
        EXPECT_EQ(json::to_double(*parsed), c.value) << c.text;
    }
    // The comma locale must also leave the number's quoted text unchanged, with its point.
    EXPECT_EQ(json::describe_unexpected(json::parse("100.25").value()), "floating point `100.25`");
}

} // namespace
