"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage } = require("./harness.js");

function page(options) {
  return createPage(Object.assign({ config: { url: "https://app.example.com/", url_type: "web" } }, options))
    .load("popup_rules");
}

test("requestsPopupWindow reads window features the way engines do", () => {
  const env = page();
  const cases = [
    ["", "width = 500, height=600", true],
    ["", "width=500 height=600", true],
    ["", "width = 500, height=600,noopener", false],
    ["", "width=500,noreferrer=yes", false],
    ["", "width=500,noopener=0", true],
    ["_self", "width = 500, height=600", false],
    ["_TOP", "width=500", false],
    ["_parent", "width=500", false],
    ["", "popup=no,width=500", false],
    ["", "popup", true],
    ["", "popup=1", true],
    ["", "popup=false", false],
    ["", "innerWidth=300", true],
    ["", "width=0,height=0", false],
    ["", "width=abc", false],
    ["", "width=500px", true],
    ["", "resizable=yes,scrollbars=yes", false],
    ["", "", false],
    ["", undefined, false],
    [undefined, "width=1", true],
    ["login", "height=10", true]
  ];
  for (const [name, specs, expected] of cases) {
    assert.equal(env.window.requestsPopupWindow(name, specs), expected, JSON.stringify([name, specs]));
  }
});

test("normalizePopupUrl turns missing and blank addresses into about:blank only", () => {
  const env = page();
  const cases = [[undefined, "about:blank"], ["", "about:blank"], ["   ", "about:blank"],
    ["/x", "/x"], [" https://a.b/ ", " https://a.b/ "], [null, null]];
  for (const [input, expected] of cases) {
    assert.equal(env.window.normalizePopupUrl(input), expected);
  }
});

test("getRootDomain keeps the registrable part of a host", () => {
  const env = page();
  const cases = [
    ["a.b.name.co.uk", "name.co.uk"],
    ["co.uk", "co.uk"],
    ["localhost", "localhost"],
    ["WWW.Example.COM", "example.com"],
    ["deep.sub.example.com", "example.com"],
    ["me.github.io", "me.github.io"],
    ["a.me.github.io", "me.github.io"],
    ["shop.example.com.au", "example.com.au"],
    ["example.com.", "example.com"],
    ["", ""],
    [undefined, ""]
  ];
  for (const [host, expected] of cases) {
    assert.equal(env.window.getRootDomain(host), expected, String(host));
  }
  assert.equal(env.window.MULTI_PART_PUBLIC_SUFFIXES.length, 20);
  assert.ok(Object.isFrozen(env.window.MULTI_PART_PUBLIC_SUFFIXES));
});

test("opensSignInPopups is false on Linux and true elsewhere", () => {
  const cases = [
    [{ platform: "Linux x86_64" }, false],
    [{ platform: "MacIntel" }, true],
    [{ platform: "Win32" }, true],
    [{ platform: "", userAgent: "Mozilla/5.0 (X11; Linux x86_64)" }, false],
    [{ platform: "", userAgent: "Mozilla/5.0 (Macintosh)" }, true]
  ];
  for (const [options, expected] of cases) {
    assert.equal(page(options).window.opensSignInPopups(), expected, JSON.stringify(options));
  }
  const env = page({ platform: "MacIntel" });
  env.window.navigator.userAgentData = { platform: "Linux" };
  assert.equal(env.window.opensSignInPopups(), false);
});

test("createInternalUrlMatcher compares sites without a pattern", () => {
  const env = page();
  const isInternal = env.window.createInternalUrlMatcher("");
  const base = "https://app.example.com/home";
  const cases = [
    ["https://app.example.com/other", true],
    ["https://cdn.example.com/x", true],
    ["http://example.com/", true],
    ["https://example.org/", false],
    ["/relative/path", true],
    ["mailto:someone@example.com", false],
    ["https://evil-example.com/", false]
  ];
  for (const [url, expected] of cases) {
    assert.equal(isInternal(url, base), expected, url);
  }
  assert.equal(isInternal("https://app.example.com/", "not a url"), false);
  assert.equal(env.window.createInternalUrlMatcher(undefined)("https://x.example.com/", base), true);
});

test("createInternalUrlMatcher uses the configured pattern alone", () => {
  const env = page();
  const isInternal = env.window.createInternalUrlMatcher("^https?://docs\\.");
  const base = "https://app.example.com/";
  assert.equal(isInternal("https://docs.other.org/page", base), true);
  assert.equal(isInternal("https://app.example.com/page", base), false);
});

test("an invalid pattern is reported and ignored", () => {
  const env = page();
  const isInternal = env.window.createInternalUrlMatcher("([");
  assert.equal(env.logs.warn.length, 1);
  assert.equal(env.logs.warn[0][0], "[Trov] Invalid internal_url_regex pattern:");
  assert.equal(isInternal("https://app.example.com/x", "https://app.example.com/"), true);
  assert.equal(isInternal("https://else.org/", "https://app.example.com/"), false);
});

function protocolClick(env, attributes, init) {
  const opened = [];
  const anchor = env.element("a", attributes);
  const inner = env.element("span", {}, anchor);
  env.window.addEventListener("click", (event) => env.window.handleProtocolLinkClick(event, (url) => opened.push(url)));
  const event = env.click(inner, init);
  return { event, opened };
}

test("handleProtocolLinkClick hands mail and phone links to the system", () => {
  const cases = [
    [{ href: "mailto:a@b.org" }, ["mailto:a@b.org"]],
    [{ href: "TEL:+123" }, ["tel:+123"]],
    [{ href: "mailto:a@b.org", target: "_blank" }, ["mailto:a@b.org"]],
    [{ href: "mailto:a@b.org", target: "frame1" }, []],
    [{ href: "mailto:a@b.org", download: "" }, []],
    [{ href: "https://other.org/" }, []],
    [{}, []]
  ];
  for (const [attributes, expected] of cases) {
    const env = page();
    const { event, opened } = protocolClick(env, attributes);
    assert.deepEqual(opened, expected, JSON.stringify(attributes));
    assert.equal(event.defaultPrevented, expected.length > 0);
  }
});

test("handleProtocolLinkClick leaves links that the page or the configuration keep", () => {
  const env = page();
  const anchor = env.element("a", { href: "mailto:a@b.org" });
  anchor.addEventListener("click", (event) => event.preventDefault());
  const opened = [];
  env.window.addEventListener("click", (event) => env.window.handleProtocolLinkClick(event, (url) => opened.push(url)));
  env.click(anchor);
  assert.deepEqual(opened, []);

  const forced = createPage({ config: { url: "https://app.example.com/", force_internal_navigation: true } }).load("popup_rules");
  assert.deepEqual(protocolClick(forced, { href: "mailto:a@b.org" }).opened, []);

  const matching = createPage({ config: { url: "https://app.example.com/", internal_url_regex: "^mailto:" } }).load("popup_rules");
  assert.deepEqual(protocolClick(matching, { href: "mailto:a@b.org" }).opened, []);
});

test("popupWindowAddress opens sign-ins and, without new_window, the app's own site as real popups", () => {
  const SITE_BASE = "https://app.example.com/home";
  const FEATURES = "width=500,height=600";
  const cases = [
    // [platform, config changes, url, name, specs, siteBase, expected]
    ["MacIntel", {}, "https://accounts.google.com/o/oauth2/auth", "", FEATURES, SITE_BASE, "https://accounts.google.com/o/oauth2/auth"],
    ["MacIntel", {}, "https://third.org/start", "oauth2", FEATURES, SITE_BASE, "https://third.org/start"],
    ["MacIntel", {}, " //cdn.example.com/x ", "", FEATURES, SITE_BASE, "https://cdn.example.com/x"],
    ["MacIntel", {}, "/inner", "", FEATURES, SITE_BASE, null],
    ["MacIntel", {}, "https://cdn.example.com/x", "", FEATURES, SITE_BASE, "https://cdn.example.com/x"],
    ["MacIntel", { new_window: true }, "https://cdn.example.com/x", "", FEATURES, SITE_BASE, null],
    ["MacIntel", {}, "https://cdn.example.com/x", "", FEATURES, null, null],
    ["MacIntel", {}, "https://other.org/x", "", FEATURES, SITE_BASE, null],
    ["MacIntel", {}, "https://cdn.example.com/x", "", "", SITE_BASE, null],
    ["MacIntel", {}, "#part", "", FEATURES, SITE_BASE, null],
    ["MacIntel", {}, "   ", "", FEATURES, SITE_BASE, null],
    ["MacIntel", {}, "ftp://cdn.example.com/x", "", FEATURES, SITE_BASE, null],
    ["MacIntel", {}, new URL("https://cdn.example.com/x"), "", FEATURES, SITE_BASE, null],
    ["Linux x86_64", {}, "https://accounts.google.com/o/oauth2/auth", "", FEATURES, SITE_BASE, null]
  ];
  for (const [platform, config, url, name, specs, siteBase, expected] of cases) {
    const env = createPage({
      url: "https://widget.example.net/embed/",
      platform,
      config: Object.assign({ url: "https://app.example.com/", url_type: "web" }, config)
    }).load(["popup_rules", "sign_in_detection"]);
    const helpers = env.window.__TROV_PAGE_HELPERS__;
    const address = helpers.popupWindowAddress(url, name, specs, "https://widget.example.net/embed", siteBase);
    assert.equal(address, expected, JSON.stringify([platform, config, String(url), name, specs, siteBase]));
  }
});

test("an invalid pattern is reported once however often links are checked", () => {
  const env = createPage({ config: { url: "https://app.example.com/", internal_url_regex: "([" } }).load("popup_rules");
  const opened = [];
  env.window.addEventListener("click", (event) => env.window.handleProtocolLinkClick(event, (url) => opened.push(url)));
  const anchor = env.element("a", { href: "mailto:a@b.org" });
  env.click(anchor);
  env.click(anchor);
  assert.deepEqual(opened, ["mailto:a@b.org", "mailto:a@b.org"]);
  assert.equal(env.logs.warn.length, 1);
  env.window.trovConfig.internal_url_regex = "^mailto:";
  env.click(anchor);
  assert.equal(opened.length, 2, "a changed pattern is used at once");
});
