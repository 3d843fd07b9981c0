/*
 * Checks the permissions calls of one extension, and three runtime calls, through ApiFixture.
 * First a table of calls must fail with fixed texts. Then a run of contains, remove and request
 * calls goes through while a listener on the extension's page collects the events they send. The
 * manifest given to "asker" decides the outcomes: required entries cannot be removed, optional
 * ones can be removed and requested again, and nothing outside the manifest can be requested.
 */
#include "api_fixture.h"

using namespace trov;
using namespace trov::extensions;
using namespace trov::testing;

namespace {

class PermissionsApi : public ApiFixture {
protected:
    PermissionsApi()
    {
        add("asker", {{"permissions", {"storage"}}, {"optional_permissions", {"tabs"}}, {"host_permissions", {"https://*.example.com/*"}},
                         {"optional_host_permissions", {"https://optional.test/*"}}});
    }
};

TEST_F(PermissionsApi, OnlyWhatTheManifestListsIsGrantedAndOnlyOptionalGrantsGo)
{
    // The prefix shared by the signature errors of permissions.request; each such case appends the
    // fault found in its argument.
    const std::string request = "error:Error in invocation of permissions.request(object permissions, optional function callback): ";
    struct Case {
        std::string method;
        nlohmann::json args;
        std::string answer;
    };
    const Case cases[] = {
        {"permissions.request", nlohmann::json::array(), request + "No matching signature."},
        {"permissions.request", {{{"permissions", "tabs"}}}, request + "Error at parameter 'permissions': Error at property 'permissions': Invalid type: expected array, found string."},
        {"permissions.request", {{{"permissions", {"cookies"}}}}, "error:Only permissions specified in the manifest may be requested."},
        {"permissions.request", {{{"origins", {"https://other.test/*"}}}}, "error:Only permissions specified in the manifest may be requested."},
        {"permissions.remove", {{{"permissions", {"storage"}}}}, "error:You cannot remove required permissions."},
        {"permissions.remove", {{{"origins", {"https://www.example.com/*"}}}}, "error:You cannot remove required permissions."},
        {"permissions.contains", {{{"perms", {"tabs"}}}}, "error:Error in invocation of permissions.contains(object permissions, optional function callback): "
                                                          "Error at parameter 'permissions': Unexpected property: 'perms'."},
        {"runtime.setUninstallURL", {"ftp://example.com/"}, "error:Invalid URL: \"ftp://example.com/\"."},
        {"runtime.getPlatformInfo", {1}, "error:Error in invocation of runtime.getPlatformInfo(optional function callback): No matching signature."},
    };
    run([&](shell::App&, Host& h) {
        for (const auto& [method, args, answer] : cases)
            EXPECT_EQ(ask("asker", method, args), answer) << method << " " << args.dump();
        EventListener pages(h, page("asker"));
        // Whatever the listener holds already is taken and dropped, so the takes below count only
        // the events of the calls that follow.
        pages.take();
        const nlohmann::json optional{{"permissions", {"tabs"}}, {"origins", {"https://optional.test/*"}}};
        // The optional entries count as held before anything has been requested.
        EXPECT_EQ(ask("asker", "permissions.contains", {optional}), "ok:true");
        EXPECT_EQ(ask("asker", "permissions.remove", {optional}), "ok:true");
        EXPECT_EQ(ask("asker", "permissions.contains", {{{"permissions", {"tabs"}}}}), "ok:false");
        EXPECT_EQ(ask("asker", "permissions.contains", {{{"origins", {"https://optional.test/*"}}}}), "ok:false");
        // One remove of both entries gives one onRemoved event whose argument is the set as it was
        // given.
        auto removed = pages.take();
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0]["name"], "permissions.onRemoved");
        EXPECT_EQ(removed[0]["args"][0], optional);
        // Removing what is no longer held answers false and sends no event.
        EXPECT_EQ(ask("asker", "permissions.remove", {optional}), "ok:false");
        EXPECT_TRUE(pages.take().empty());

        // storage is already held, so the onAdded event carries tabs alone and an empty origins
        // list.
        EXPECT_EQ(ask("asker", "permissions.request", {{{"permissions", {"tabs", "storage"}}}}), "ok:true");
        auto added = pages.take();
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0]["args"][0], (nlohmann::json{{"permissions", {"tabs"}}, {"origins", nlohmann::json::array()}}));
        EXPECT_EQ(ask("asker", "permissions.contains", {{{"permissions", {"tabs", "storage"}}}}), "ok:true");

        EXPECT_EQ(ask("asker", "runtime.requestUpdateCheck"), R"(ok:{"status":"no_update"})");
        EXPECT_EQ(ask("asker", "runtime.setUninstallURL", {"https://example.com/bye"}), "ok:null");
        // The answer starts with "ok:", three characters, and the JSON after it is parsed.
        auto platform = nlohmann::json::parse(ask("asker", "runtime.getPlatformInfo").substr(3));
        EXPECT_EQ(platform["os"], "linux");
        EXPECT_TRUE(platform.contains("arch") && platform.contains("nacl_arch"));
    });
}

} // namespace
