// Content scripts in frames that have no address of their own: about:blank and about:srcdoc
// frames, and data: and blob: frames, which the engine's address lists can never match. The
// fixture extension "creators" has five entries, each of whose scripts tells the top frame
// where it ran:
//   A  framed.html, match_about_blank, all frames, with a style sheet
//   B  framed.html, all frames, with a style sheet, without the flag
//   C  any page of 127.0.0.1, match_origin_as_fallback, all frames
//   D  example.com, match_origin_as_fallback, all frames
//   E  framed.html, match_about_blank, top frame only

#include "extension_support.h"

#include <gtest/gtest.h>

using namespace trov;
using namespace trov::engine;
using trov::testing::HttpServer;

namespace {

// The same frames in both pages: an about:blank frame, a frame without an address, a srcdoc
// frame, a data: frame and a blob: frame. The page collects what the scripts tell it, by entry
// and kind of frame, and says "end" once its load is over and every message before it is in.
std::string framed_page(const char* title)
{
    return std::string("<!doctype html><title>") + title
        + "</title><script>"
          "window.marks = [];"
          "const kind = (href) => href === 'about:blank' ? 'blank' : href === 'about:srcdoc' ? 'srcdoc'"
          "  : href.startsWith('data:') ? 'data' : href.startsWith('blob:') ? 'blob' : href === location.href ? 'page' : href;"
          "addEventListener('message', (event) => {"
          "  if (event.data && event.data.creatorMark) marks.push(event.data.creatorMark + ' ' + kind(event.data.href));"
          "  if (event.data === 'end') marks.push('end');"
          "});"
          "addEventListener('load', () => setTimeout(() => postMessage('end', '*'), 0));"
          "</script><p id=target>top</p>"
          "<iframe name=blank src=about:blank></iframe><iframe name=empty></iframe>"
          "<iframe name=srcdoc srcdoc='<p>inside</p>'></iframe>"
          "<iframe name=data src='data:text/html,<p>data</p>'></iframe>"
          "<script>const blob = document.createElement('iframe'); blob.name = 'blob';"
          "blob.src = URL.createObjectURL(new Blob(['<p>blob</p>'], { type: 'text/html' })); document.body.appendChild(blob);</script>";
}

// Where the entries ran once the page is loaded, each place once, sorted.
std::string marks_of(WebKitWebView* view)
{
    std::optional<std::string> marks;
    EXPECT_TRUE(wait_until([&] {
        marks = run_script(view, "window.marks && marks.includes('end') ? JSON.stringify([...new Set(marks)].filter((m) => m !== 'end').sort()) : ''");
        return marks && *marks != "\"\"";
    })) << marks.value_or("none");
    return marks ? nlohmann::json::parse(*marks).get<std::string>() : "none";
}

TEST(ExtensionFrames, FramesWithoutAnAddressTakeTheirCreatorsOnlyWhereTheEntryAsks)
{
    auto root = isolate_user_folders();
    HttpServer server;
    server.on("/framed.html", {200, "OK", {{"Content-Type", "text/html"}}, framed_page("Framed")});
    server.on("/other.html", {200, "OK", {{"Content-Type", "text/html"}}, framed_page("Other")});
    ExtensionPackage extensions(server.url("/framed.html"), extensions_folder(root, {"creators"}));
    int status = run_package(
        extensions.package,
        [&] {
            FinishOnExit finish;
            auto main = wait_for_page("trov", server.url("/framed.html"));
            ASSERT_TRUE(main);
            WebKitWebView* view = main->webview();
            // A: the page, its about:blank frames and its srcdoc frame, not data: or blob:.
            // B: the page alone. C: every frame of its origin's page. D: nothing. E: the top frame.
            EXPECT_EQ(marks_of(view), nlohmann::json({"A blank", "A page", "A srcdoc", "B page", "C blank", "C blob", "C data", "C page", "C srcdoc",
                                          "E page"}).dump());
            // A's style sheet reaches the srcdoc frame; B's does not.
            EXPECT_EQ(run_script(view, "getComputedStyle(frames.srcdoc.document.querySelector('p')).color"), "\"rgb(7, 8, 9)\"");
            EXPECT_EQ(run_script(view, "getComputedStyle(frames.srcdoc.document.querySelector('p')).backgroundColor"), "\"rgba(0, 0, 0, 0)\"");
            EXPECT_EQ(run_script(view, "getComputedStyle(document.getElementById('target')).backgroundColor"), "\"rgb(1, 2, 3)\"");

            // A window that the page opens on about:blank: E reaches its top frame too (C at the start
            // of the document, A and E at its end).
            run_script(view, "window.opened = window.open('about:blank', '', 'width=300,height=300'); 0");
            auto popup = wait_for_page("trov-popup-1", "about:blank");
            ASSERT_TRUE(popup);
            EXPECT_TRUE(wait_until([&] { return run_in_world(popup->webview(), "trov-extension-creators", "String(globalThis.creatorMarks)") == "\"C,A,E\""; }))
                << run_in_world(popup->webview(), "trov-extension-creators", "String(globalThis.creatorMarks)").value_or("none");
            ASSERT_TRUE(popup->close().ok());

            // A page that A, B and E do not match: its frames get none of theirs. C matches the
            // origin, which is all it looks at.
            webkit_web_view_load_uri(view, server.url("/other.html").c_str());
            ASSERT_TRUE(wait_for_page("trov", server.url("/other.html")));
            EXPECT_EQ(marks_of(view), nlohmann::json({"C blank", "C blob", "C data", "C page", "C srcdoc"}).dump());
            EXPECT_EQ(run_script(view, "getComputedStyle(frames.srcdoc.document.querySelector('p')).color"), "\"rgb(0, 0, 0)\"");
        },
        private_instance());
    EXPECT_EQ(status, 0);
}

} // namespace
