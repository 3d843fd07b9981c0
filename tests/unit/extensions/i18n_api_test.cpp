/*
 * Tests language detection both as a plain function and as an extension API call. The first test
 * expects the named language first in the list, with isReliable set, for sentences in five
 * languages. It also expects an unreliable, empty result for text with no words to judge. The
 * fixture registers one extension with a content script, and the second test sends the call
 * through `ask` and compares the replies.
 */
#include "api_fixture.h"
#include "app/extensions/i18n_api.h"

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;

namespace {

TEST(DetectLanguage, TellsTheLanguagesOfATextAndNothingOfTooLittle)
{
    struct Case {
        std::string text;
        std::string language;
    };
    const Case cases[] = {
        {"The quick brown fox jumps over the lazy dog while the farmer watches from the porch of his house.", "en"},
        {"Le renard brun rapide saute par-dessus le chien paresseux pendant que le fermier regarde depuis sa maison.", "fr"},
        {"Der schnelle braune Fuchs springt über den faulen Hund, während der Bauer von seinem Haus aus zuschaut.", "de"},
        {"Быстрая коричневая лиса прыгает через ленивую собаку, пока фермер смотрит из своего дома.", "ru"},
        {"素早い茶色の狐がのろまな犬を飛び越え、農夫は家からそれを見ている。", "ja"},
    };
    for (const auto& [text, language] : cases) {
        auto found = detect_language(text);
        ASSERT_FALSE(found["languages"].empty()) << text;
        EXPECT_EQ(found["languages"][0]["language"], language) << text;
        EXPECT_EQ(found["isReliable"], true) << text;
    }
    // The third text is built with an explicit length of 9, so it holds the bytes 0xff and 0xfe
    // followed by " broken". Those two bytes can never occur in valid UTF-8.
    for (const std::string& nothing : {std::string(), std::string("12345 !!!"), std::string("\xff\xfe broken", 9)}) {
        EXPECT_EQ(detect_language(nothing), (nlohmann::json{{"isReliable", false}, {"languages", nlohmann::json::array()}})) << nothing;
    }
}

class I18nApi : public ApiFixture {
protected:
    // The content script matches only https subdomains of example.com and loads cs.js, so that
    // file must exist before `run` starts.
    I18nApi() { add("reader", {{"content_scripts", {{{"matches", {"https://*.example.com/*"}}, {"js", {"cs.js"}}}}}}); }
};

TEST_F(I18nApi, PagesAndContentScriptsAskAndBadCallsGetTheBrowsersError)
{
    folders.file("reader/cs.js", "");
    run([&](shell::App&, Host&) {
        auto answer = ask(content("reader"), "i18n.detectLanguage", {"Dies ist ein ganz gewöhnlicher deutscher Satz über das Wetter von heute."});
        // Replies are text: `ok:` followed by JSON, or `error:` followed by the message, so
        // `substr(3)` strips the success prefix.
        ASSERT_TRUE(answer.starts_with("ok:")) << answer;
        EXPECT_EQ(nlohmann::json::parse(answer.substr(3))["languages"][0]["language"], "de");
        // An integer where a string is expected is rejected with the full call signature in the
        // message.
        EXPECT_EQ(ask("reader", "i18n.detectLanguage", {5}),
            "error:Error in invocation of i18n.detectLanguage(string text, optional function callback): Error at parameter 'text': "
            "Invalid type: expected string, found integer.");
    });
}

} // namespace
