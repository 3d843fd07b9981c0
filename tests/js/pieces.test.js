// Every piece must be valid script, must not throw on a bare page (no configuration, no shell
// internals, earlier pieces missing) and must be safe to run twice.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { PAGE_DIR, PIECES, createPage } = require("./harness.js");

test("the page folder holds exactly the known pieces", () => {
  const files = fs.readdirSync(PAGE_DIR).filter((name) => name.endsWith(".js")).map((name) => name.slice(0, -3));
  for (const piece of PIECES) {
    assert.ok(files.includes(piece), piece + " is missing");
  }
});

for (const piece of PIECES) {
  test(piece + " passes node --check", () => {
    execFileSync(process.execPath, ["--check", path.join(PAGE_DIR, piece + ".js")]);
  });

  test(piece + " runs alone on a bare page, twice, without throwing", () => {
    const env = createPage({ internals: false });
    env.load(piece);
    env.load(piece);
    env.domReady();
    env.advance(5000);
    assert.deepEqual(env.listenerErrors, []);
  });

  test(piece + " keeps its earlier definitions when it runs a second time", () => {
    const env = createPage({ config: { url: "https://app.example.com/", url_type: "web" } });
    env.load(PIECES);
    env.domReady();
    const before = env.run("[window.open, window.Notification, window.__TROV_NATIVE__]");
    env.load(piece);
    const after = env.run("[window.open, window.Notification, window.__TROV_NATIVE__]");
    assert.equal(after[0], before[0], "window.open wrapped a second time");
    assert.equal(after[1], before[1], "Notification replaced a second time");
    assert.equal(after[2], before[2], "native handle replaced");
  });
}

test("all pieces together run without errors through load and the first seconds", () => {
  const env = createPage({ config: { url: "https://app.example.com/", url_type: "web" } });
  env.load(PIECES);
  env.domReady();
  env.advance(5000);
  assert.deepEqual(env.listenerErrors, []);
  assert.deepEqual(env.logs.error, []);
});

test("the bridges leave links and window.open to the engine when the shared rules are missing", () => {
  const top = { postMessage: () => {} };
  const cases = [
    [{ top }, "subframe_bridge"],
    [{}, "page_links"]
  ];
  for (const [options, piece] of cases) {
    const env = createPage(Object.assign({ config: { url: "https://app.example.com/", url_type: "web" } }, options));
    const open = env.window.open;
    env.load(piece);
    env.domReady();
    const event = env.click(env.element("a", { href: "https://other.org/" }));
    assert.equal(env.window.open, open, piece);
    assert.equal(event.defaultPrevented, false, piece);
    assert.deepEqual(env.listenerErrors, [], piece);
  }
});
