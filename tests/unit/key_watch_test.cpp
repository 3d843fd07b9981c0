#include "shell/key_watch.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

using trov::shell::KeyStamp;
using trov::shell::KeyWatch;
using trov::shell::unanswered_key_timeout;
using trov::testing::ManualClock;
using namespace std::chrono_literals;

namespace {

const KeyStamp quit{'q', 24, 4, 1000};
const KeyStamp close_window{'w', 25, 4, 1001};

// What happens to a watched Control+Q: the page answers in time one way or another, or it does not
// answer and the press acts once, however the web view comes back to it later.
TEST(KeyWatch, APressThePageDoesNotAnswerActsOnceAfterTheTimeout)
{
    enum class Page { Silent, Answers, HandsItBack, AnswersTooLate, HandsItBackTooLate };
    struct Case {
        Page page;
        int acts;
        // What handed_back answers when the web view hands the press back at the end.
        bool already_acted;
    };
    const Case cases[] = {
        {Page::Silent, 1, true},
        // The page handled the press itself: it keeps it.
        {Page::Answers, 0, false},
        // The page left it unhandled: the accelerator takes it the usual way, at once.
        {Page::HandsItBack, 0, false},
        {Page::AnswersTooLate, 1, true},
        {Page::HandsItBackTooLate, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.page));
        ManualClock clock;
        KeyWatch watch(clock);
        int acts = 0;
        uint64_t number = watch.watch(quit, [&] { ++acts; });
        clock.advance(unanswered_key_timeout - 1ms);
        EXPECT_EQ(acts, 0);
        if (c.page == Page::Answers)
            watch.answered(number);
        if (c.page == Page::HandsItBack)
            EXPECT_FALSE(watch.handed_back(quit));
        clock.advance(1ms);
        if (c.page == Page::AnswersTooLate)
            watch.answered(number);
        clock.advance(10 * unanswered_key_timeout);
        EXPECT_EQ(acts, c.acts);
        if (c.page != Page::HandsItBack)
            EXPECT_EQ(watch.handed_back(quit), c.already_acted);
        // Coming back once more, it is a press like any other.
        EXPECT_FALSE(watch.handed_back(quit));
        EXPECT_EQ(acts, c.acts);
    }
}

TEST(KeyWatch, ALaterPressTakesTheWatchAndAnOldAnswerDoesNotEndIt)
{
    ManualClock clock;
    KeyWatch watch(clock);
    std::vector<std::string> acted;
    uint64_t first = watch.watch(quit, [&] { acted.push_back("quit"); });
    clock.advance(500ms);
    uint64_t second = watch.watch(close_window, [&] { acted.push_back("close"); });
    // The answer to what was sent after the first press says nothing of the second.
    watch.answered(first);
    clock.advance(500ms);
    EXPECT_TRUE(acted.empty());
    clock.advance(500ms);
    EXPECT_EQ(acted, std::vector<std::string>{"close"});
    watch.answered(second);
    EXPECT_EQ(acted.size(), 1u);
}

TEST(KeyWatch, AWatchThatIsGoneNeverActs)
{
    ManualClock clock;
    int acts = 0;
    {
        KeyWatch watch(clock);
        watch.watch(quit, [&] { ++acts; });
    }
    clock.advance(2 * unanswered_key_timeout);
    EXPECT_EQ(acts, 0);
}

} // namespace
