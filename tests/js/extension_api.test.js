"use strict";

// The extension API script, run in a vm context with a transport of the test's own.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// The API script with the pieces of its namespaces, as the shell puts them together.
const FOLDER = path.join(__dirname, "..", "..", "src", "app", "extensions", "scripts");
const PIECES = fs.readdirSync(FOLDER).filter((name) => name.startsWith("api_") && name.endsWith(".js")).sort()
  .map((name) => fs.readFileSync(path.join(FOLDER, name), "utf8")).join("\n");
const SOURCE = fs.readFileSync(path.join(FOLDER, "extension_api.js"), "utf8").replace("/* __TROV_API_NAMESPACES__ */", () => PIECES);

// `answer(body)` gives the shell's answer for one request: a value, an Error for a refusal, or a
// promise of either. Requests are recorded.
function load(options) {
  const settings = Object.assign({ kind: "page", permissions: ["storage"], manifestVersion: 3, messages: {} }, options);
  const requests = [];
  const context = {
    console: { error: () => {} },
    location: { href: "webkit-extension://ext/popup.html" },
    URL,
  };
  context.window = context;
  context.top = context;
  context.globalThis = context;
  context.__trovExtensionTransport = {
    post(text) {
      const body = JSON.parse(text);
      requests.push(body);
      return Promise.resolve(settings.answer ? settings.answer(body) : null).then(
        (value) => (value instanceof Error ? JSON.stringify({ ok: false, error: value.message }) : JSON.stringify({ ok: true, value })),
      );
    },
  };
  const setup = {
    kind: settings.kind,
    id: "ext",
    baseUrl: "webkit-extension://ext/",
    manifest: { name: "Ext", manifest_version: settings.manifestVersion },
    manifestVersion: settings.manifestVersion,
    messages: settings.messages,
    uiLanguage: "en-US",
    permissions: settings.permissions,
  };
  // The shell fills in the last occurrence; the first is in the file's comment.
  const at = SOURCE.lastIndexOf("__TROV_EXTENSION_SETUP__");
  vm.runInNewContext(SOURCE.slice(0, at) + JSON.stringify(setup) + SOURCE.slice(at + "__TROV_EXTENSION_SETUP__".length), context);
  return { chrome: context.chrome, browser: context.browser, requests, context };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));
// Values made in the page's realm, as plain values of this one.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

test("getMessage fills placeholders and numbered substitutions", () => {
  const { chrome } = load({
    messages: {
      greeting: { message: "Hello $Who$, you have $1 new $$ items", placeholders: { who: { content: "$2" } } },
      plain: { message: "Plain $3 text" },
    },
  });
  assert.equal(chrome.i18n.getMessage("GREETING", [5, "Ann"]), "Hello Ann, you have 5 new $ items");
  assert.equal(chrome.i18n.getMessage("plain", "one"), "Plain  text");
  assert.equal(chrome.i18n.getMessage("missing"), "");
  assert.equal(chrome.i18n.getMessage("@@extension_id"), "ext");
  assert.equal(chrome.i18n.getMessage("@@ui_locale"), "en_US");
  assert.equal(chrome.i18n.getUILanguage(), "en-US");
});

test("calls take a callback or give a promise, and errors set lastError only in the callback", async () => {
  const { chrome, requests } = load({ answer: (body) => (body.method === "get" ? new Error("No tab with id: 9.") : [{ id: 1 }]) });
  assert.deepEqual(plain(await chrome.tabs.query({ active: true })), [{ id: 1 }]);
  assert.deepEqual(plain(requests[0]), { type: "call", ns: "tabs", method: "query", args: [{ active: true }], frame: 0, url: "webkit-extension://ext/popup.html" });
  await assert.rejects(chrome.tabs.get(9), /No tab with id: 9\./);
  const seen = await new Promise((resolve) => {
    assert.equal(chrome.tabs.get(9, (tab) => resolve({ tab, error: chrome.runtime.lastError && chrome.runtime.lastError.message })), undefined);
  });
  assert.deepEqual(seen, { tab: undefined, error: "No tab with id: 9." });
  assert.equal(chrome.runtime.lastError, undefined);
});

test("sendMessage tells a target apart from a message and a missing answer from an answer", async () => {
  const answers = [{ responded: true, value: "pong" }, { responded: false }, { responded: false }];
  const { chrome, requests } = load({ answer: () => answers.shift() });
  assert.equal(await chrome.runtime.sendMessage({ ping: 1 }), "pong");
  assert.deepEqual(requests[0].args, [{ ping: 1 }]);
  assert.equal(await chrome.runtime.sendMessage("ext", "hello"), undefined);
  assert.deepEqual(requests[1].args, ["hello"]);
  const error = await new Promise((resolve) => chrome.runtime.sendMessage("x", () => resolve(chrome.runtime.lastError.message)));
  assert.equal(error, "The message port closed before a response was received.");
  await assert.rejects(chrome.runtime.sendMessage("other-extension", "hi"), /Receiving end does not exist/);
});

test("a listener answers once, later or at once, and declines when it says nothing", async () => {
  let events = [
    [
      { type: "message", id: 1, message: "a", sender: { id: "ext" } },
      { type: "message", id: 2, message: "b", sender: { id: "ext" } },
      { type: "message", id: 3, message: "c", sender: { id: "ext" } },
      { type: "message", id: 4, message: "d", sender: { id: "ext" } },
    ],
  ];
  const { chrome, requests } = load({ answer: (body) => (body.type === "listen" ? (events.length ? events.shift() : new Promise(() => {})) : null) });
  chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
    if (message === "a") {
      sendResponse("first");
      sendResponse("ignored");
    } else if (message === "b") {
      return Promise.resolve("later");
    } else if (message === "d") {
      return Promise.reject(new Error("No such record"));
    }
    return undefined;
  });
  await tick();
  await tick();
  const responses = requests.filter((body) => body.type === "respond");
  // A rejected promise fails the sender's call with its message.
  assert.deepEqual(responses.map((body) => [body.id, body.value, body.declined, body.error]).sort(), [
    [1, "first", undefined, undefined],
    [2, "later", undefined, undefined],
    [3, undefined, true, undefined],
    [4, undefined, undefined, "No such record"],
  ]);
  // Still listening: one request open.
  assert.equal(requests.filter((body) => body.type === "listen").length, 2);
});

test("a context the shell lets go stops asking", async () => {
  const { chrome, requests } = load({ answer: (body) => (body.type === "listen" ? null : undefined) });
  chrome.storage.onChanged.addListener(() => {});
  await tick();
  await tick();
  assert.equal(requests.filter((body) => body.type === "listen").length, 1);
});

test("content scripts get only messaging, storage and i18n", () => {
  const content = load({ kind: "content", manifestVersion: 2 }).chrome;
  assert.deepEqual(plain(Object.keys(content).sort()), ["extension", "i18n", "runtime", "storage"]);
  assert.equal(content.runtime.openOptionsPage, undefined);
  assert.equal(content.extension.getURL("/a b.html"), "webkit-extension://ext/a b.html");
  const page = load({ permissions: [] });
  assert.deepEqual(plain(Object.keys(page.chrome).sort()), ["commands", "i18n", "permissions", "runtime", "tabs", "windows"]);
  assert.equal(page.browser, page.chrome);
  assert.deepEqual(plain(page.chrome.runtime.getManifest()), { name: "Ext", manifest_version: 3 });
});

test("ports carry messages and close with the reason", async () => {
  let release;
  const listens = [new Promise((resolve) => { release = resolve; })];
  const { chrome, requests } = load({ answer: (body) => (body.type === "listen" ? listens.shift() || new Promise(() => {}) : null) });
  const port = chrome.runtime.connect({ name: "chan" });
  assert.equal(port.name, "chan");
  const received = [];
  let closedWith;
  port.onMessage.addListener((message) => received.push(message));
  port.onDisconnect.addListener(() => { closedWith = chrome.runtime.lastError && chrome.runtime.lastError.message; });
  port.postMessage({ n: 1 });
  const id = requests.find((body) => body.method === "connect").args[0];
  assert.deepEqual(requests.find((body) => body.method === "postMessage").args, [id, { n: 1 }]);
  release([{ type: "portMessage", port: id, message: "down" }, { type: "portDisconnect", port: id, error: "gone" }]);
  await tick();
  await tick();
  assert.deepEqual(received, ["down"]);
  assert.equal(closedWith, "gone");
  assert.throws(() => port.postMessage(1), /disconnected port/);
});
