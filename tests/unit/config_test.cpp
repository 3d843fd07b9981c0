/*
 * Tests parse_trov_config on the packaged trov.json from the source tree and on small documents
 * built here. document() wraps the required_window members in a minimal root whose layout fixes
 * the line and column numbers in the error cases. Parse errors must name the key, the expected
 * type, or the length and position. window_config_to_json must write every window key in a fixed
 * order.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace trov;

namespace {

std::string read_app_file(const char* name)
{
    // A missing file reads as an empty string, which then fails to parse instead of crashing the
    // test.
    std::ifstream in(std::string(TROV_SOURCE_DIR) + "/app/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A document with one window; `window_members` replaces the window's members, `extra` adds
// members at the root.
std::string document(const std::string& window_members, const std::string& extra = "")
{
    return R"({
  "windows": [{)" + window_members + R"(}],
  "user_agent": {"macos": "m", "linux": "l", "windows": "w"},
  "system_tray": {"macos": false, "linux": true, "windows": true},
  "system_tray_path": "png/icon_512.png",
  "proxy_url": "")" + extra + "\n}";
}

// These are the window keys that must be present, as MissingWindowKey shows for hide_on_close. The
// leading space before each key lets without() remove one member together with its comma.
const std::string required_window = R"("url": "index.html", "hide_title_bar": false, "fullscreen": false, "maximize": false,
 "width": 1200, "height": 780, "resizable": true, "url_type": "local", "always_on_top": false, "dark_mode": false,
 "disabled_web_shortcuts": false, "activation_shortcut": "", "hide_on_close": true, "incognito": false,
 "enable_wasm": false, "start_to_tray": false)";

TEST(TrovConfig, ReadsThePackagedDocument)
{
    auto config = parse_trov_config(read_app_file("trov.json"));
    ASSERT_TRUE(config.ok()) << config.error().message;
    ASSERT_EQ(config->windows.size(), 1u);
    const WindowConfig& w = config->windows[0];
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.url_type, "local");
    EXPECT_EQ(w.title, std::optional<std::string>("Vimbo Tarnel"));
    EXPECT_EQ(w.width, 1200);
    EXPECT_EQ(w.height, 780);
    EXPECT_TRUE(w.hide_on_close);
    EXPECT_TRUE(w.restore_last_url);
    EXPECT_TRUE(w.site_styles);
    EXPECT_FALSE(w.navigation_buttons);
    EXPECT_EQ(w.zoom, 100u);
    EXPECT_TRUE(config->system_tray.current());
    EXPECT_FALSE(config->system_tray.macos);
    EXPECT_EQ(config->user_agent.current(),
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15");
    EXPECT_FALSE(config->launch_at_login);
    EXPECT_TRUE(config->content_blocking.empty());
    EXPECT_EQ(config->download_dir, "");
    EXPECT_FALSE(config->user_script);
    EXPECT_FALSE(config->extensions_dir);
    EXPECT_FALSE(config->use_identifier);
}

TEST(TrovConfig, DefaultsOnlyForAbsentKeys)
{
    // A null title reads as an absent title, not as an error. "inject" is given both in the window
    // and at the root, and neither is rejected. Keys that are left out take their defaults.
    auto config = parse_trov_config(document(required_window + R"(, "title": null, "inject": {"any": [1, 2]})", R"(, "inject": [])"));
    ASSERT_TRUE(config.ok()) << config.error().message;
    const WindowConfig& w = config->windows[0];
    EXPECT_FALSE(w.title);
    EXPECT_TRUE(w.restore_last_url);
    EXPECT_TRUE(w.site_styles);
    EXPECT_EQ(w.zoom, 100u);
    EXPECT_EQ(w.min_width, 0);
    EXPECT_EQ(w.internal_url_regex, "");
}

TEST(TrovConfig, IntegralAndFractionalWidthsReadTheSame)
{
    std::string fractional = required_window;
    fractional.replace(fractional.find("1200"), 4, "1200.0");
    auto a = parse_trov_config(document(required_window));
    auto b = parse_trov_config(document(fractional));
    ASSERT_TRUE(a.ok() && b.ok());
    // Width is read as a floating-point value, so 1200 and 1200.0 give equal windows.
    EXPECT_EQ(a->windows[0], b->windows[0]);
}

TEST(TrovConfig, EmptyWindowListReads)
{
    auto config = parse_trov_config(R"({"windows": [], "user_agent": {"macos": "", "linux": "", "windows": ""},
      "system_tray": {"macos": false, "linux": false, "windows": false}, "system_tray_path": "", "proxy_url": ""})");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_TRUE(config->windows.empty());
}

struct ErrorCase {
    const char* name;
    std::string text;
    std::string error;
};

class TrovConfigErrors : public ::testing::TestWithParam<ErrorCase> { };

TEST_P(TrovConfigErrors, NamesKeyLineAndColumn)
{
    auto config = parse_trov_config(GetParam().text);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error().message, GetParam().error);
}

std::string without(std::string text, const std::string& member)
{
    // Expects `member` to occur in `text` and removes only its first occurrence.
    auto at = text.find(member);
    text.erase(at, member.size());
    return text;
}

// Zoom is a u32, so 100.0 is refused even though width accepts 1200.0, and -1 and 4294967296 are
// out of range. A missing field is reported where its object ends. A window may also be given as
// an array, which must have 32 elements. Each case is named by its `name` field.
INSTANTIATE_TEST_SUITE_P(Cases, TrovConfigErrors,
    ::testing::Values(
        ErrorCase{"MissingWindowKey", document(without(required_window, R"( "hide_on_close": true,)")),
            "missing field `hide_on_close` at line 5 column 46"},
        ErrorCase{"MissingRootKey", R"({"windows": [], "user_agent": {"macos": "", "linux": "", "windows": ""},
 "system_tray": {"macos": false, "linux": false, "windows": false}, "system_tray_path": ""})",
            "missing field `proxy_url` at line 2 column 91"},
        ErrorCase{"MissingPlatform", document(required_window).replace(document(required_window).find(R"("linux": "l", )"), 14, ""),
            "missing field `linux` at line 6 column 46"},
        ErrorCase{"DuplicateKey", document(required_window + R"(, "url": "again")"), "duplicate field `url` at line 5 column 52"},
        ErrorCase{"WrongType", document(required_window, R"(, "basic_auth": "yes")"),
            "invalid type: string \"yes\", expected a boolean at line 9 column 38"},
        ErrorCase{"NullForRequired", document(required_window, R"(, "download_dir": null)"),
            "invalid type: null, expected a string at line 9 column 39"},
        ErrorCase{"FractionalZoom", document(required_window + R"(, "zoom": 100.0)"),
            "invalid type: floating point `100.0`, expected u32 at line 5 column 60"},
        ErrorCase{"NegativeZoom", document(required_window + R"(, "zoom": -1)"),
            "invalid value: integer `-1`, expected u32 at line 5 column 57"},
        ErrorCase{"HugeZoom", document(required_window + R"(, "zoom": 4294967296)"),
            "invalid value: integer `4294967296`, expected u32 at line 5 column 65"},
        ErrorCase{"StringWidth", document(required_window).replace(document(required_window).find("1200"), 4, "\"1200\""),
            "invalid type: string \"1200\", expected f64 at line 3 column 16"},
        ErrorCase{"WindowsNotAList", R"({"windows": {}})", "invalid type: map, expected a sequence at line 1 column 13"},
        ErrorCase{"RootNotAnObject", R"("trov")", "invalid type: string \"trov\", expected struct TrovConfig at line 1 column 6"},
        ErrorCase{"ShortArrayForm", R"({"windows": [["index.html", false]]})",
            "invalid length 2, expected struct WindowConfig with 32 elements at line 1 column 34"},
        ErrorCase{"TrailingText", document(required_window) + " x", "trailing characters at line 10 column 3"},
        ErrorCase{"Malformed", R"({"windows": [)", "EOF while parsing a value at line 1 column 13"}),
    [](const auto& info) { return info.param.name; });

TEST(TrovConfig, PageObjectHasEveryKeyInByteOrder)
{
    auto config = parse_trov_config(read_app_file("trov.json"));
    ASSERT_TRUE(config.ok());
    // Keys come out in byte order. Widths, heights and minimum sizes are written as floating point
    // with ".0", while zoom stays an integer.
    EXPECT_EQ(window_config_to_json(config->windows[0]).dump(),
        R"({"activation_shortcut":"","always_on_top":false,"dark_mode":false,"disabled_web_shortcuts":false,)"
        R"("enable_find":false,"enable_wasm":false,"force_internal_navigation":false,"fullscreen":false,)"
        R"("height":780.0,"hide_dock_icon":false,"hide_on_close":true,"hide_title_bar":false,)"
        R"("hide_window_decorations":false,"ignore_certificate_errors":false,"incognito":false,)"
        R"("internal_url_regex":"","maximize":false,"min_height":0.0,"min_width":0.0,"navigation_buttons":false,)"
        R"("new_window":false,"password_autosave":false,"resizable":true,"restore_last_url":true,"site_styles":true,)"
        R"("start_to_tray":false,"title":"Vimbo Tarnel","transparent_title_bar":false,"url":"index.html",)"
        R"("url_type":"local","width":1200.0,"zoom":100})");
}

} // namespace
