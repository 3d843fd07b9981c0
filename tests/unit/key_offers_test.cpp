/*
 * Checks KeyOffers, which keeps recent key presses offered to the page and uses take_returned to
 * say whether a press coming back was one of them, at most once for each press.
 */
#include "shell/key_offers.h"

#include <gtest/gtest.h>

using trov::shell::KeyOffers;
using trov::shell::KeyStamp;

namespace {

TEST(KeyOffers, AReturnedPressSettlesEveryPressOfferedBeforeIt)
{
    KeyOffers offers;
    const KeyStamp a{'a', 38, 0, 100};
    const KeyStamp b{'b', 56, 0, 101};
    const KeyStamp c{'c', 54, 0, 102};
    offers.offer(a);
    offers.offer(b);
    offers.offer(c);
    // Returning b also settles a, which was offered before it, but leaves c, which was offered
    // after it.
    EXPECT_TRUE(offers.take_returned(b));
    // The page handled "a", so it never comes back; a later press just like it is a new one.
    EXPECT_FALSE(offers.take_returned(a));
    // A press comes back once.
    EXPECT_FALSE(offers.take_returned(b));
    EXPECT_TRUE(offers.take_returned(c));
    EXPECT_FALSE(offers.take_returned(c));
}

TEST(KeyOffers, PressesThatDifferInAnyPartAreOthers)
{
    const KeyStamp offered{'r', 27, 4, 5000};
    const KeyStamp others[] = {
        {'R', 27, 4, 5000},
        {'r', 28, 4, 5000},
        {'r', 27, 5, 5000},
        {'r', 27, 4, 5001},
    };
    // Each variant gets a fresh KeyOffers, and the offered press must still come back after the
    // miss, so a mismatch settles nothing.
    for (const auto& other : others) {
        KeyOffers offers;
        offers.offer(offered);
        EXPECT_FALSE(offers.take_returned(other)) << other.key << " " << other.keycode << " " << other.modifiers << " " << other.time;
        EXPECT_TRUE(offers.take_returned(offered));
    }
}

TEST(KeyOffers, OnlyTheLatestPressesAreKept)
{
    KeyOffers offers;
    // Times 0 through limit make limit + 1 offers, so the oldest one, time 0, is dropped while the
    // newest stays.
    for (uint32_t time = 0; time <= KeyOffers::limit; ++time)
        offers.offer({'x', 53, 0, time});
    EXPECT_FALSE(offers.take_returned({'x', 53, 0, 0}));
    EXPECT_TRUE(offers.take_returned({'x', 53, 0, KeyOffers::limit}));
}

} // namespace
