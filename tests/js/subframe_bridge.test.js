"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, ALL_FRAME_PIECES } = require("./harness.js");

function frame(options) {
  const posted = [];
  const top = { postMessage: (message, origin) => posted.push({ message: structuredClone(message), origin }) };
  const env = createPage(Object.assign({
    url: "https://widget.example.net/embed",
    config: { url: "https://app.example.com/", url_type: "web" },
    top
  }, options));
  env.load(ALL_FRAME_PIECES);
  env.posted = posted;
  env.postedUrls = () => posted.map((entry) => entry.message.url);
  return env;
}

test("the bridge does nothing in the top page", () => {
  const env = createPage({ config: { url: "https://app.example.com/" } });
  const open = env.window.open;
  env.load(ALL_FRAME_PIECES);
  assert.equal(env.window.open, open);
  assert.equal(env.window.__TROV_SUBFRAME_BRIDGE__, undefined);
});

test("a click on an external link is posted to the top page and does not navigate the frame", () => {
  const env = frame();
  const anchor = env.element("a", { href: "https://news.example.org/story" });
  let pageSaw = false;
  anchor.addEventListener("click", () => { pageSaw = true; });
  const event = env.click(anchor);
  assert.equal(event.defaultPrevented, true);
  assert.equal(pageSaw, false, "the frame's own handlers never see the click");
  assert.deepEqual(env.posted, [{ message: { type: "trov:frame-external-link", url: "https://news.example.org/story" }, origin: "*" }]);
});

test("links that stay in the frame are left alone", () => {
  const cases = [
    { href: "#section" },
    { href: "   " },
    { href: "https://app.example.com/page" },
    { href: "https://cdn.example.com/page" },
    { href: "https://news.example.org/", download: "" },
    { href: "https://news.example.org/", target: "named" },
    { href: "javascript:void(0)" },
    { href: "https://accounts.google.com/signin" },
    { href: "ftp://files.example.org/" }
  ];
  for (const attributes of cases) {
    const env = frame();
    const event = env.click(env.element("a", attributes));
    assert.equal(event.defaultPrevented, false, JSON.stringify(attributes));
    assert.deepEqual(env.posted, [], JSON.stringify(attributes));
  }
});

test("a frame on another site sends its own-site links out; a frame of the app keeps them", () => {
  const widget = frame();
  widget.click(widget.element("a", { href: "/next" }));
  assert.deepEqual(widget.postedUrls(), ["https://widget.example.net/next"]);

  const own = frame({ url: "https://app.example.com/frame" });
  own.click(own.element("a", { href: "/next" }));
  assert.deepEqual(own.posted, []);
});

test("mail links go to the top page through the protocol rule, in the bubble phase", () => {
  const env = frame();
  const anchor = env.element("a", { href: "mailto:someone@example.org" });
  const event = env.click(anchor);
  assert.equal(event.defaultPrevented, true);
  assert.deepEqual(env.postedUrls(), ["mailto:someone@example.org"]);
});

test("forced internal navigation keeps every link in the frame", () => {
  const env = frame({ config: { url: "https://app.example.com/", force_internal_navigation: true } });
  env.click(env.element("a", { href: "https://news.example.org/" }));
  assert.deepEqual(env.posted, []);
});

test("window.open in a frame: external addresses go to the top page, the rest to the engine", () => {
  const env = frame();
  assert.equal(env.window.open("https://news.example.org/a"), null);
  assert.deepEqual(env.postedUrls(), ["https://news.example.org/a"]);
  assert.deepEqual(env.opened, []);

  const kept = env.window.open("https://app.example.com/inner");
  assert.equal(kept, env.openResult);
  assert.equal(env.opened[0].url, "https://app.example.com/inner");

  env.window.open("https://news.example.org/b", "namedFrame");
  assert.equal(env.opened[1].name, "namedFrame", "named targets go to the engine unchanged");

  env.window.open();
  assert.equal(env.opened.length, 3);
  assert.deepEqual(env.postedUrls(), ["https://news.example.org/a"]);
});

test("on platforms with sign-in popups a frame's sign-in popup opens for real", () => {
  const env = frame({ platform: "MacIntel" });
  env.window.open("https://accounts.google.com/o/oauth2/auth", "", "width=500,height=600");
  assert.deepEqual(env.opened.map((entry) => entry.url), ["https://accounts.google.com/o/oauth2/auth"]);
  assert.deepEqual(env.posted, []);
});

test("a packaged app's frames treat the packaged origin as the app's own site", () => {
  const env = frame({ url: "trov://localhost/frame.html", config: { url: "index.html", url_type: "local" } });
  env.click(env.element("a", { href: "trov://localhost/other.html" }));
  env.click(env.element("a", { href: "https://news.example.org/" }));
  assert.deepEqual(env.postedUrls(), ["https://news.example.org/"]);
});
