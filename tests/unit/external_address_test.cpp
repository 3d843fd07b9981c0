/*
 * Feeds a table of texts to trov::shell::external_address and checks that each one comes back
 * unchanged, comes back with some mail fields dropped, or is refused as an empty optional. The
 * cases cover schemes that are kept or refused, a bare path, an address with no host, white space
 * or control and separator characters at either end or inside, a NUL, and a byte that is not valid
 * UTF-8. Mail addresses must lose fields named attach or attachment in any letter case,
 * percent-encoded, with no value or behind a semicolon, while look-alike names and values are
 * kept.
 */
#include "shell/external_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

TEST(ExternalAddress, OpensOnlyAddressesTakenAsTheyStand)
{
    // Each row pairs an input with the exact optional expected back, so an accepted text must
    // match its expected string, not merely produce one.
    struct Case {
        std::string text;
        // What reaches the desktop; none when refused.
        std::optional<std::string> opened;
    };
    // A default-constructed optional, so that table rows can name refusal as a value.
    const std::optional<std::string> refused;
    // The NUL row uses the s literal so the string keeps the bytes after the NUL; a plain literal
    // would end at it and test only the address before it.
    const Case cases[] = {
        {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
        {"HTTP://example.com/", "HTTP://example.com/"},
        {"tel:+49301234", "tel:+49301234"},
        {"https://bücher.de/", "https://bücher.de/"},
        {"file:///etc/passwd", refused},
        {"/usr/bin/xterm", refused},
        {"javascript:alert(1)", refused},
        {"https://", refused},
        // White space around the address or inside it.
        {" https://example.com/", refused},
        {"https://example.com/ ", refused},
        {"\thttps://example.com/", refused},
        {"https://example.com/a b", refused},
        {"\u00a0https://example.com/", refused},
        {"https://example.com/\u3000", refused},
        // Control characters and separators of lines and paragraphs.
        {"https://example.com/\v", refused},
        {"https://example.com/\u2028x", refused},
        {"https://example.com/\u2029", refused},
        {"https://example.com/\x7f", refused},
        {"https://example.com/\u0085", refused},
        {"https://example.com/\r\nx", refused},
        {"https://example.com/\u202egnp.exe", refused},
        // A NUL would cut the address short on its way to the desktop.
        {"https://example.com/\0file:///etc/passwd"s, refused},
        {"https://example.com/\xff", refused},
        // Mail addresses lose the fields that attach files, whatever their case or spelling.
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"mailto:someone@example.com?subject=Hi&body=Text", "mailto:someone@example.com?subject=Hi&body=Text"},
        {"mailto:a@example.com?attach=/home/u/.ssh/id_rsa", "mailto:a@example.com"},
        {"mailto:a@example.com?subject=Hi&ATTACH=/etc/passwd&body=x", "mailto:a@example.com?subject=Hi&body=x"},
        {"mailto:a@example.com?Attachment=file:///etc/passwd&subject=Hi", "mailto:a@example.com?subject=Hi"},
        {"MAILTO:a@example.com?subject=Hi;attach=/etc/passwd", "MAILTO:a@example.com?subject=Hi"},
        {"mailto:a@example.com?%61ttach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com?attach", "mailto:a@example.com"},
        {"mailto:a@example.com?%20attach=/etc/passwd&%00attach=/etc/shadow&to=b@example.com", "mailto:a@example.com?to=b@example.com"},
        {"mailto:a@example.com?attached=yes&attachments=2", "mailto:a@example.com?attached=yes&attachments=2"},
        {"mailto:a@example.com?subject=attach=x", "mailto:a@example.com?subject=attach=x"},
    };
    // PrintToString shows the input with escapes, so a failing row made of invisible characters
    // can still be told apart in the output.
    for (const auto& c : cases)
        EXPECT_EQ(trov::shell::external_address(c.text), c.opened) << testing::PrintToString(c.text);
}

} // namespace
