// The style injector and the page styles: styles reach pages whose policy refuses inline styles,
// a style id is added once, and the page gets the scroll-bar rule and, where the window has no
// title bar or decorations, the drag strip's style.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, pieceSource } = require("./harness.js");

const LINUX_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const MAC_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

function strictPage(options) {
  const env = createPage(Object.assign({ blockInlineStyles: true }, options));
  env.load("style_injector");
  env.domReady();
  return env;
}

function inject(env, css, id) {
  env.window.__css = css;
  env.window.__id = id;
  return env.run("window.__TROV_INJECT_STYLE__(window.__css, window.__id)");
}

test("under a policy that refuses inline styles, only CSS without an @import rule becomes a constructed sheet", () => {
  const cases = [
    ["body { color: red }", true],
    ["@import url(theme.css); body { color: red }", false],
    ["@IMPORT 'theme.css';", false],
    ["@media print { @import 'print.css'; }", false],
    ["/* @import 'theme.css'; */ body { color: red }", true],
    ["/* never closed @import 'theme.css';", true],
    ["body::after { content: '@import' }", true],
    ["body::after { content: \"say \\\"@import\\\"\" }", true],
    ["@\\69mport 'theme.css';", false],
    ["@\\49 MPORT 'theme.css';", false],
    ["@i\\mport 'theme.css';", false],
    ["\\@import 'theme.css';", true],
    ["@imports { }", true],
    ["@\\0import 'theme.css';", true],
    ["@\\110000mport 'theme.css';", true],
    ["@-webkit-keyframes spin { }", true]
  ];
  for (const [css, constructed] of cases) {
    const env = strictPage();
    const result = inject(env, css, "trov-test-style");
    const adopted = env.window.document.adoptedStyleSheets;
    if (constructed) {
      assert.equal(adopted.length, 1, css);
      assert.equal(result, adopted[0], css);
      assert.equal(result.cssText, css, css);
      assert.equal(env.window.document.getElementById("trov-test-style"), null, css);
    } else {
      assert.equal(adopted.length, 0, css);
      assert.equal(result.localName, "style", css);
      assert.equal(result.textContent, css, css);
    }
  }
});

test("a style id is added once, and again after the page dropped it", () => {
  // Inline styles allowed: the element is found by its id.
  const open = createPage({});
  open.load("style_injector");
  const first = inject(open, "p { color: red }", "trov-content-style");
  assert.equal(inject(open, "p { color: blue }", "trov-content-style"), first);
  assert.equal(open.window.document.head.querySelectorAll("style").length, 1);
  assert.equal(first.textContent, "p { color: red }");

  // Refused: the adopted sheet is remembered while the page keeps it.
  const strict = strictPage();
  const sheet = inject(strict, "p { color: red }", "trov-content-style");
  assert.equal(inject(strict, "p { color: blue }", "trov-content-style"), sheet);
  assert.equal(strict.window.document.adoptedStyleSheets.length, 1);
  strict.window.document.adoptedStyleSheets = [];
  const again = inject(strict, "p { color: green }", "trov-content-style");
  assert.notEqual(again, sheet);
  assert.equal(again.cssText, "p { color: green }");
  assert.deepEqual(strict.window.document.adoptedStyleSheets, [again]);

  // Without an id every call adds its CSS.
  inject(strict, "a { color: red }");
  inject(strict, "a { color: red }");
  assert.equal(strict.window.document.adoptedStyleSheets.length, 3);
});

test("an engine without constructed sheets gets the refused element back", () => {
  const env = createPage({ blockInlineStyles: true, constructedSheets: false });
  env.load("style_injector");
  const result = inject(env, "body { color: red }", "trov-content-style");
  assert.equal(result.localName, "style");
  assert.equal(env.window.document.getElementById("trov-content-style"), result);
});

test("a second run keeps the first injector, and pages cannot replace it", () => {
  const env = createPage({});
  env.load("style_injector");
  const first = env.run("window.__TROV_INJECT_STYLE__");
  env.load("style_injector");
  env.run("try { window.__TROV_INJECT_STYLE__ = function () {}; } catch (e) {}");
  assert.equal(env.run("window.__TROV_INJECT_STYLE__"), first);
});

function styledPage(config, userAgent, options) {
  const env = createPage(Object.assign({ config, userAgent, blockInlineStyles: true }, options));
  env.load(["style_injector", "page_styles"]);
  env.domReady();
  return env;
}

function adoptedCss(env) {
  return env.window.document.adoptedStyleSheets.map((sheet) => sheet.cssText).join("\n");
}

test("every page hides its scroll bar; the drag strip's style comes only with an immersive header", () => {
  const cases = [
    // [config, user agent, drag strip style]
    [{}, LINUX_AGENT, false],
    [{ hide_window_decorations: true }, LINUX_AGENT, true],
    [{ hide_title_bar: true }, LINUX_AGENT, false],
    [{ hide_title_bar: true }, MAC_AGENT, true],
    [{ hide_window_decorations: true }, MAC_AGENT, false],
    [{ hide_window_decorations: "yes" }, LINUX_AGENT, false]
  ];
  for (const [config, agent, strip] of cases) {
    const env = styledPage(config, agent);
    const css = adoptedCss(env);
    const label = JSON.stringify(config) + (agent === MAC_AGENT ? " on a Mac" : "");
    assert.match(css, /html::-webkit-scrollbar \{ display: none !important; \}/, label);
    assert.equal(/#trov-top-dom \{[^}]*height: 20px;[^}]*-webkit-app-region: drag;[^}]*z-index: 99999;/.test(css), strip, label);
    assert.equal(env.window.document.adoptedStyleSheets.length, strip ? 2 : 1, label);
  }
});

test("site tweaks apply to their hosts and sub-domains only, content tweaks only with site styles", () => {
  const table = "var SITE_STYLES = [{ hosts: [\"notes.example\"], content: \".promo { display: none }\", " +
      "immersive: \".sidebar { margin-top: 28px }\" }];";
  const source = pieceSource("page_styles").replace("var SITE_STYLES = [];", table);
  assert.notEqual(source, pieceSource("page_styles"), "the table is no longer where the test expects it");
  const cases = [
    // [host, config, user agent, content tweak, immersive tweak]
    ["notes.example", {}, LINUX_AGENT, true, false],
    ["app.notes.example", {}, LINUX_AGENT, true, false],
    ["othernotes.example", {}, LINUX_AGENT, false, false],
    ["notes.example.org", {}, LINUX_AGENT, false, false],
    ["notes.example", { site_styles: false }, LINUX_AGENT, false, false],
    ["notes.example", { hide_window_decorations: true }, LINUX_AGENT, true, false],
    ["notes.example", { hide_title_bar: true, site_styles: false }, MAC_AGENT, false, true]
  ];
  for (const [host, config, agent, content, immersive] of cases) {
    const env = createPage({ url: "https://" + host + "/", config, userAgent: agent, blockInlineStyles: true });
    env.load("style_injector");
    env.run(source);
    env.domReady();
    const css = adoptedCss(env);
    const label = host + " " + JSON.stringify(config);
    assert.equal(css.includes(".promo { display: none }"), content, label);
    assert.equal(css.includes(".sidebar { margin-top: 28px }"), immersive, label);
  }
});

test("without the injector the styles go into style elements of the head", () => {
  const env = createPage({ config: { hide_window_decorations: true } });
  env.load("page_styles");
  env.domReady();
  const ids = env.window.document.head.querySelectorAll("style").map((style) => style.id);
  assert.deepEqual(ids, ["trov-content-style", "trov-top-padding-style"]);
});
