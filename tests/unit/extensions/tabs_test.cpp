/*
 * Tests `TabList` directly with fake tabs. Ids are given in the order tabs are added, from 1. The
 * active tab is the one whose window has the keyboard focus, or else the first live one. A tab
 * whose web view has gone stays listed until the next `add` prunes it and returns it as closed.
 */
#include "app/extensions/tabs.h"
#include "support/fake_extensions.h"

#include <gtest/gtest.h>

using namespace trov::extensions;
using trov::testing::FakeExtensionTab;

namespace {

// Collects the tabs' ids in order, for comparing lists.
std::vector<int> ids(const std::vector<Tab>& tabs)
{
    std::vector<int> out;
    for (const auto& tab : tabs)
        out.push_back(tab.id);
    return out;
}

TEST(TabList, TheKeyWindowsTabIsActiveElseTheFirstLiveOne)
{
    TabList tabs;
    auto first = std::make_shared<FakeExtensionTab>();
    auto second = std::make_shared<FakeExtensionTab>();
    tabs.add(first);
    tabs.add(second);

    // The focused window's tab is active, and the described window then counts as focused.
    second->key = true;
    EXPECT_EQ(tabs.active()->id, 2);
    EXPECT_EQ(tabs.describe(*tabs.find(2))["active"], true);
    EXPECT_EQ(tabs.describe(*tabs.find(1))["active"], false);
    EXPECT_EQ(tabs.describe_window(false, false)["focused"], true);

    // The application in the background: no key window.
    second->key = false;
    EXPECT_EQ(tabs.active()->id, 1);
    EXPECT_EQ(tabs.describe_window(false, false)["focused"], false);

    // A dead tab is skipped even when it comes first, and with no live tab there is no active one.
    first->alive = false;
    EXPECT_EQ(tabs.active()->id, 2);
    second->alive = false;
    EXPECT_FALSE(tabs.active());
}

TEST(TabList, AGoneWebViewStaysListedButIsNeverReported)
{
    TabList tabs;
    auto first = std::make_shared<FakeExtensionTab>();
    tabs.add(first);
    auto second = std::make_shared<FakeExtensionTab>();
    second->page_url = "https://two.example/";
    second->page_title = "Two";
    second->loading = true;
    // Adding returns the tabs it pruned, none here.
    EXPECT_TRUE(tabs.add(second).empty());
    first->alive = false;

    EXPECT_EQ(ids(tabs.live()), std::vector<int>{2});
    // `find` skips a dead tab even though it is still in the list.
    EXPECT_FALSE(tabs.find(1));
    // Once gone it answers nothing of its web view.
    EXPECT_EQ(first->url(), std::nullopt);
    EXPECT_EQ(first->size(), (trov::shell::Size{0, 0}));
    EXPECT_FALSE(first->is_loading());
    auto described = tabs.describe(*tabs.find(2));
    // The index counts only live tabs, so tab 2 is at 0.
    EXPECT_EQ(described["index"], 0);
    EXPECT_EQ(described["url"], "https://two.example/");
    EXPECT_EQ(described["title"], "Two");
    EXPECT_EQ(described["status"], "loading");
    // Every tab reports the single window id.
    EXPECT_EQ(described["windowId"], window_id);

    // The next registration prunes it and answers it as closed.
    auto gone = tabs.add(std::make_shared<FakeExtensionTab>());
    EXPECT_EQ(ids(gone), std::vector<int>{1});
    EXPECT_EQ(ids(tabs.live()), (std::vector<int>{2, 3}));
    // With these arguments the window description lists its two live tabs under the same window
    // id.
    auto window = tabs.describe_window(false, true);
    EXPECT_EQ(window["tabs"].size(), 2u);
    EXPECT_EQ(window["id"], window_id);
}

} // namespace
