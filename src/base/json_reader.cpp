/*
 * Parses JSON text into a Value tree by recursive descent and records each value's line and column
 * for messages. advance consumes bytes one at a time and keeps m_position on the last one, and
 * parse_value looks at the first byte to parse an object, array, string, literal or number,
 * holding to the value and depth limits of ParseOptions. The first failure stores its message with
 * the position in m_error; each caller then returns false up to parse_document, which turns it
 * into an InvalidData error. Numbers keep their source text, which to_int64, to_uint64 and
 * to_double convert later; describe_unexpected words a value for messages.
 */
#include "base/json_reader.h"

#include "base/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace trov::json {

namespace {

// The value of a number text of JSON, read the same in every locale: once the program runs under
// the user's locale, plain strtod would take a decimal comma and stop at the point. Too small a
// magnitude reads as zero or a subnormal, too large as infinity.
double number_value(const std::string& text)
{
    // Made once and kept for the life of the process.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t {});
    // E.g. "1.5" reads as 1.5 even when the user's locale writes a decimal comma.
    return strtod_l(text.c_str(), nullptr, c_locale);
}

class Parser {
public:
    Parser(std::string_view text, const ParseOptions& options)
        : m_text(text)
        , m_options(options)
    {
    }

    Result<Value> parse_document()
    {
        skip_whitespace();
        Value root;
        if (!parse_value(root, 0))
            return take_error();
        skip_whitespace();
        if (m_offset < m_text.size()) {
            // The bad byte is consumed first, so the position names it; e.g. "1 x" fails at the
            // column of the x.
            advance();
            return fail("trailing characters");
        }
        return root;
    }

private:
    bool at_end() const { return m_offset >= m_text.size(); }
    // No bounds check: each caller checks at_end first.
    char peek() const { return m_text[m_offset]; }

    // Consumes one byte and keeps the position of the last consumed byte.
    char advance()
    {
        char c = m_text[m_offset++];
        // After a line end the column is 0, so the next byte on the new line is column 1.
        if (c == '\n') {
            ++m_position.line;
            m_position.column = 0;
        } else {
            ++m_position.column;
        }
        return c;
    }

    void skip_whitespace()
    {
        while (!at_end()) {
            char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            advance();
        }
    }

    bool fail_bool(std::string message)
    {
        m_error = message + " at " + describe_position(m_position);
        return false;
    }

    Error fail(std::string message)
    {
        fail_bool(std::move(message));
        return take_error();
    }

    Error take_error() { return make_error(m_error, ErrorKind::InvalidData); }

    bool parse_value(Value& out, size_t depth)
    {
        if (at_end())
            return fail_bool("EOF while parsing a value");
        // Every value counts, nested items and member values included.
        if (++m_values > m_options.max_values) {
            advance();
            return fail_bool("too many values");
        }
        char c = peek();
        advance();
        // begin is the position of the value's first byte, just consumed.
        out.begin = m_position;
        switch (c) {
        case '{':
            // Containers add one level, and their items are parsed at it; with max_depth 1, [1]
            // passes but [[1]] fails, since the inner array is at depth 2.
            return parse_object(out, depth + 1);
        case '[':
            return parse_array(out, depth + 1);
        case '"':
            out.type = Type::String;
            if (!parse_string_body(out.text))
                return false;
            out.end = m_position;
            return true;
        case 't':
            // The first letter is already consumed: "tru" at the end fails with EOF and "trux"
            // with expected ident.
            return parse_literal("rue", out, Type::Boolean, true);
        case 'f':
            return parse_literal("alse", out, Type::Boolean, false);
        case 'n':
            return parse_literal("ull", out, Type::Null, false);
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return parse_number(c, out);
            return fail_bool("expected value");
        }
    }

    bool parse_literal(std::string_view rest, Value& out, Type type, bool boolean)
    {
        for (char expected : rest) {
            if (at_end())
                return fail_bool("EOF while parsing a value");
            if (advance() != expected)
                return fail_bool("expected ident");
        }
        out.type = type;
        out.boolean = boolean;
        out.end = m_position;
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool parse_number(char first, Value& out)
    {
        // The first byte is consumed already, so the text starts one byte back.
        size_t start = m_offset - 1;
        if (first == '-') {
            if (at_end())
                return fail_bool("EOF while parsing a value");
            if (!is_digit(peek())) {
                advance();
                return fail_bool("invalid number");
            }
            first = advance();
        }
        // A leading zero may not be followed by a digit: "0" and "0.5" pass, "01" fails.
        if (first == '0') {
            if (!at_end() && is_digit(peek())) {
                advance();
                return fail_bool("invalid number");
            }
        } else {
            while (!at_end() && is_digit(peek()))
                advance();
        }
        if (!at_end() && peek() == '.') {
            // A point needs at least one digit after it, so "1." and "1.e3" fail.
            advance();
            if (at_end())
                return fail_bool("EOF while parsing a value");
            if (!is_digit(peek())) {
                advance();
                return fail_bool("invalid number");
            }
            while (!at_end() && is_digit(peek()))
                advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            // The exponent's sign is optional but a digit must follow: "1e+5" passes, "1e" fails.
            if (!at_end() && (peek() == '+' || peek() == '-'))
                advance();
            if (at_end())
                return fail_bool("EOF while parsing a value");
            if (!is_digit(peek())) {
                advance();
                return fail_bool("invalid number");
            }
            while (!at_end() && is_digit(peek()))
                advance();
        }
        out.type = Type::Number;
        // The text is kept as written, e.g. "-1.5e3".
        out.text = std::string(m_text.substr(start, m_offset - start));
        out.end = m_position;
        // "1e400" overflows to infinity and fails; "1e-400" reads as zero and passes.
        if (!std::isfinite(number_value(out.text)))
            return fail_bool("number out of range");
        return true;
    }

    bool parse_hex4(uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fail_bool("EOF while parsing a string");
            int digit = hex_digit_value(advance());
            if (digit < 0)
                return fail_bool("invalid escape");
            // Each hex digit shifts in four bits: "00e9" gives 0xE9.
            out = (out << 4) | uint32_t(digit);
        }
        return true;
    }

    // E.g. U+00E9 becomes C3 A9; callers pass at most 0x10FFFF, so four bytes are always enough.
    static void append_utf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // Copies one UTF-8 sequence that starts with the byte `lead` (already consumed).
    bool copy_utf8_sequence(unsigned char lead, std::string& out)
    {
        size_t length;
        uint32_t cp;
        // length counts the continuation bytes; C0 and C1 can only start overlong forms and F5 and
        // above only values past U+10FFFF, so they are refused.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 3;
            cp = lead & 0x07;
        } else {
            return fail_bool("invalid unicode code point");
        }
        out += char(lead);
        for (size_t i = 0; i < length; ++i) {
            if (at_end())
                return fail_bool("EOF while parsing a string");
            // The byte is checked before it is consumed, so a bad continuation byte stays in
            // place.
            unsigned char c = static_cast<unsigned char>(peek());
            if ((c & 0xC0) != 0x80)
                return fail_bool("invalid unicode code point");
            advance();
            cp = (cp << 6) | (c & 0x3F);
            out += char(c);
        }
        // E.g. E0 80 80 decodes to 0, which fits in fewer bytes, so it is overlong; encoded
        // surrogates and values past U+10FFFF are refused too.
        bool overlong = (length == 2 && cp < 0x800) || (length == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return fail_bool("invalid unicode code point");
        return true;
    }

    static bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    // Takes the longest run of characters that stand for themselves at once: printable ASCII but
    // the quote and the backslash, and the well-formed UTF-8 sequences of all other characters
    // but the control characters. A long text of a page's message is mostly such a run, in any
    // language, and a run holds no line end, so the column moves by its length in bytes.
    // Anything else (the end of the string, an escape, a control character, a malformed
    // sequence) is left where it is for the caller, which reports what is wrong with it.
    void copy_run(std::string& out)
    {
        const auto* text = reinterpret_cast<const unsigned char*>(m_text.data());
        const size_t size = m_text.size();
        const size_t start = m_offset;
        size_t end = start;
        // Eight bytes at a time while none of them is a control character, a quote, a backslash
        // or part of a longer UTF-8 sequence.
        constexpr uint64_t ones = 0x0101010101010101;
        constexpr uint64_t highs = 0x8080808080808080;
        // has_byte_below sets a high bit where a byte is below the limit, which holds since no
        // high bit is set in word; has_byte XORs so the wanted byte becomes 0, e.g. '"' ^ '"', and
        // then tests for a byte below 1.
        auto has_byte_below = [&](uint64_t word, uint64_t limit) { return (word - ones * limit) & ~word & highs; };
        auto has_byte = [&](uint64_t word, unsigned char byte) { return has_byte_below(word ^ (ones * byte), 1); };
        while (end < size) {
            if (text[end] >= 0x80) {
                // The same rules as copy_utf8_sequence, which reports a sequence they refuse.
                size_t length = utf8_character_at(m_text, end).length;
                // A length of 0 means the sequence is refused, so the run ends before it.
                if (length == 0)
                    break;
                end += length;
                continue;
            }
            while (end + 8 <= size) {
                uint64_t word;
                // memcpy reads eight bytes without needing them to be aligned.
                std::memcpy(&word, text + end, 8);
                if ((word & highs) || has_byte_below(word, 0x20) || has_byte(word, '"') || has_byte(word, '\\'))
                    break;
                end += 8;
            }
            while (end < size && is_plain(text[end]))
                ++end;
            // A special ASCII byte ends the run; a byte of 0x80 or more goes back to the UTF-8
            // branch.
            if (end < size && text[end] < 0x80)
                break;
        }
        if (end == start)
            return;
        out.append(m_text.data() + start, end - start);
        m_offset = end;
        // A run holds no line end, so the column moves by its length in bytes, multibyte
        // characters included.
        m_position.column += end - start;
    }

    // Reads a string whose opening quote is consumed.
    bool parse_string_body(std::string& out)
    {
        out.clear();
        while (true) {
            copy_run(out);
            if (at_end())
                return fail_bool("EOF while parsing a string");
            // After a run, the next byte is one copy_run would not take.
            unsigned char c = static_cast<unsigned char>(advance());
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail_bool("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                if (!copy_utf8_sequence(c, out))
                    return false;
                continue;
            }
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (at_end())
                return fail_bool("EOF while parsing a string");
            char e = advance();
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!parse_hex4(cp))
                    return false;
                // A low surrogate with no high surrogate before it is refused.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail_bool("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (at_end() || peek() != '\\')
                        return fail_bool("unexpected end of hex escape");
                    advance();
                    if (at_end() || peek() != 'u')
                        return fail_bool("unexpected end of hex escape");
                    advance();
                    uint32_t low;
                    if (!parse_hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail_bool("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return fail_bool("invalid escape");
            }
        }
    }

    bool check_depth(size_t depth)
    {
        if (depth > m_options.max_depth)
            return fail_bool("recursion limit exceeded");
        return true;
    }

    bool parse_array(Value& out, size_t depth)
    {
        out.type = Type::Array;
        if (!check_depth(depth))
            return false;
        skip_whitespace();
        // An empty array, with whitespace inside, is closed at once.
        if (!at_end() && peek() == ']') {
            advance();
            out.end = m_position;
            return true;
        }
        while (true) {
            Value item;
            if (!parse_value(item, depth))
                return false;
            out.items.push_back(std::move(item));
            skip_whitespace();
            if (at_end())
                return fail_bool("EOF while parsing a list");
            char c = advance();
            if (c == ']') {
                out.end = m_position;
                return true;
            }
            if (c != ',')
                return fail_bool("expected `,` or `]`");
            // A closing bracket right after a comma fails, e.g. [1,] fails at the ].
            skip_whitespace();
            if (!at_end() && peek() == ']') {
                advance();
                return fail_bool("trailing comma");
            }
        }
    }

    bool parse_object(Value& out, size_t depth)
    {
        out.type = Type::Object;
        if (!check_depth(depth))
            return false;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            advance();
            out.end = m_position;
            return true;
        }
        while (true) {
            if (at_end())
                return fail_bool("EOF while parsing an object");
            // Keys must be strings; the wrong byte is consumed so the position names it.
            if (peek() != '"') {
                advance();
                return fail_bool("key must be a string");
            }
            advance();
            Member member;
            if (!parse_string_body(member.key))
                return false;
            // key_end is the position of the key's closing quote.
            member.key_end = m_position;
            skip_whitespace();
            if (at_end())
                return fail_bool("EOF while parsing an object");
            if (advance() != ':')
                return fail_bool("expected `:`");
            skip_whitespace();
            if (!parse_value(member.value, depth))
                return false;
            // Duplicate keys are all kept in order; Value::find returns the first.
            out.members.push_back(std::move(member));
            skip_whitespace();
            if (at_end())
                return fail_bool("EOF while parsing an object");
            char c = advance();
            if (c == '}') {
                out.end = m_position;
                return true;
            }
            if (c != ',')
                return fail_bool("expected `,` or `}`");
            skip_whitespace();
            if (!at_end() && peek() == '}') {
                advance();
                return fail_bool("trailing comma");
            }
        }
    }

    std::string_view m_text;
    // A reference: parse keeps the options alive for the whole parse.
    const ParseOptions& m_options;
    size_t m_offset = 0;
    size_t m_values = 0;
    Position m_position;
    std::string m_error;
};

} // namespace

// A linear scan, which returns the first member with that key or null when none matches.
const Value* Value::find(std::string_view key) const
{
    for (const auto& member : members) {
        if (member.key == key)
            return &member.value;
    }
    return nullptr;
}

bool Value::is_integer_literal() const
{
    // Judged by the text alone: "1e2" is not an integer literal though its value is 100.
    return type == Type::Number && text.find_first_of(".eE") == std::string::npos;
}

Result<Value> parse(std::string_view text, const ParseOptions& options)
{
    Parser parser(text, options);
    return parser.parse_document();
}

std::string describe_position(const Position& position)
{
    return "line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

// An integer written without fraction or exponent, in the range of T.
template<typename T>
static std::optional<T> integer_of(const Value& value)
{
    if (!value.is_integer_literal())
        return std::nullopt;
    T out = 0;
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    // The whole text must be taken and must fit T, so "-1" fails for uint64_t and
    // "9223372036854775808" fails for int64_t.
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return out;
}

std::optional<int64_t> to_int64(const Value& value)
{
    return integer_of<int64_t>(value);
}

std::optional<uint64_t> to_uint64(const Value& value)
{
    return integer_of<uint64_t>(value);
}

std::optional<double> to_double(const Value& value)
{
    if (!value.is_number())
        return std::nullopt;
    return number_value(value.text);
}

static std::string quote_for_message(const std::string& text)
{
    // Only quotes and backslashes are escaped; other bytes are copied as they are.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string describe_unexpected(const Value& value)
{
    switch (value.type) {
    case Type::Null:
        return "null";
    case Type::Boolean:
        return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
    case Type::String:
        return "string " + quote_for_message(value.text);
    case Type::Array:
        return "sequence";
    case Type::Object:
        return "map";
    case Type::Number:
        // Integers are shown as written; other numbers are printed in their shortest form, with
        // ".0" added when that looks like an integer, e.g. "1e2" becomes "100.0", while "inf" or
        // "nan" get no suffix because they contain n.
        if (value.is_integer_literal())
            return "integer `" + value.text + "`";
        {
            double d = number_value(value.text);
            char buffer[64];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
            std::string shown(buffer, end);
            if (shown.find_first_of(".eEn") == std::string::npos)
                shown += ".0";
            return "floating point `" + shown + "`";
        }
    }
    return "value";
}

} // namespace trov::json
