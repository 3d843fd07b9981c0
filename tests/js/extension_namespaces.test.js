"use strict";

// The namespaces of the extension API that live in script files of their own, run inside the API
// script in a vm context with a transport of the test's own, as the shell puts them together.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const FOLDER = path.join(__dirname, "..", "..", "src", "app", "extensions", "scripts");
const PIECES = fs.readdirSync(FOLDER).filter((name) => name.startsWith("api_") && name.endsWith(".js")).sort()
  .map((name) => fs.readFileSync(path.join(FOLDER, name), "utf8")).join("\n");
const SOURCE = fs.readFileSync(path.join(FOLDER, "extension_api.js"), "utf8").replace("/* __TROV_API_NAMESPACES__ */", () => PIECES);

// `answer(body)` gives the shell's answer for one request: a value, an Error for a refusal, or a
// promise of either. Requests are recorded.
function load(options) {
  const settings = Object.assign({ kind: "page", permissions: [], manifestVersion: 3 }, options);
  const requests = [];
  const context = { console: { error: () => {} }, location: { href: "webkit-extension://ext/bg.html" }, URL };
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
    kind: settings.kind, id: "ext", baseUrl: "webkit-extension://ext/", manifest: settings.manifest || { name: "Ext" },
    manifestVersion: settings.manifestVersion,
    messages: {}, uiLanguage: "en-US", permissions: settings.permissions,
  };
  const at = SOURCE.lastIndexOf("__TROV_EXTENSION_SETUP__");
  vm.runInNewContext(SOURCE.slice(0, at) + JSON.stringify(setup) + SOURCE.slice(at + "__TROV_EXTENSION_SETUP__".length), context);
  return { chrome: context.chrome, browser: context.browser, requests, context };
}

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const calls = (requests) => requests.filter((body) => body.type === "call").map((body) => [body.ns + "." + body.method, plain(body.args)]);

test("declarativeNetRequest is there with its permission, for pages only", async () => {
  assert.equal(load({ permissions: ["storage"] }).chrome.declarativeNetRequest, undefined);
  assert.equal(load({ kind: "content", permissions: ["declarativeNetRequest"] }).chrome.declarativeNetRequest, undefined);
  const { chrome, browser, requests } = load({
    permissions: ["declarativeNetRequestWithHostAccess"],
    answer: (body) => (body.method === "getEnabledRulesets" ? ["ads"] : body.method === "updateDynamicRules" ? new Error("Dynamic rule count exceeded.") : null),
  });
  assert.equal(browser.declarativeNetRequest, chrome.declarativeNetRequest);
  assert.equal(chrome.declarativeNetRequest.MAX_NUMBER_OF_REGEX_RULES, 1000);
  assert.equal(chrome.declarativeNetRequest.DYNAMIC_RULESET_ID, "_dynamic");
  assert.deepEqual(plain(await chrome.declarativeNetRequest.getEnabledRulesets()), ["ads"]);
  const rule = { id: 1, action: { type: "block" }, condition: {} };
  await assert.rejects(chrome.declarativeNetRequest.updateDynamicRules({ addRules: [rule] }), /Dynamic rule count exceeded\./);
  const error = await new Promise((resolve) =>
    chrome.declarativeNetRequest.updateDynamicRules({ addRules: [rule] }, () => resolve(chrome.runtime.lastError.message)));
  assert.equal(error, "Dynamic rule count exceeded.");
  assert.equal(await chrome.declarativeNetRequest.updateSessionRules({ removeRuleIds: [1] }), undefined);
  assert.deepEqual(calls(requests), [
    ["declarativeNetRequest.getEnabledRulesets", []],
    ["declarativeNetRequest.updateDynamicRules", [{ addRules: [rule] }]],
    ["declarativeNetRequest.updateDynamicRules", [{ addRules: [rule] }]],
    ["declarativeNetRequest.updateSessionRules", [{ removeRuleIds: [1] }]],
  ]);
});

test("cookies is there with its permission and hears its changes", async () => {
  assert.equal(load({ permissions: ["storage"] }).chrome.cookies, undefined);
  assert.equal(load({ kind: "content", permissions: ["cookies"] }).chrome.cookies, undefined);
  const change = { removed: false, cookie: { name: "a", value: "1" }, cause: "explicit" };
  let listens = 0;
  const { chrome, requests } = load({
    permissions: ["cookies"],
    answer: (body) => (body.type === "listen" ? (listens++ ? new Promise(() => {}) : [{ type: "event", name: "cookies.onChanged", args: [change] }])
      : body.method === "get" ? null : [{ id: "0", tabIds: [1] }]),
  });
  const heard = new Promise((resolve) => chrome.cookies.onChanged.addListener(resolve));
  assert.deepEqual(plain(await heard), change);
  assert.equal(await chrome.cookies.get({ url: "https://a.example/", name: "a" }), null);
  assert.deepEqual(plain(await chrome.cookies.getAllCookieStores()), [{ id: "0", tabIds: [1] }]);
  assert.deepEqual(calls(requests), [
    ["cookies.get", [{ url: "https://a.example/", name: "a" }]],
    ["cookies.getAllCookieStores", []],
  ]);
});

test("alarms are there with their permission, for pages only, and create may leave out the name", async () => {
  assert.equal(load({ permissions: ["storage"] }).chrome.alarms, undefined);
  assert.equal(load({ kind: "content", permissions: ["alarms"] }).chrome.alarms, undefined);
  const { chrome, requests } = load({
    permissions: ["alarms"],
    answer: (body) => (body.method === "get" ? null : body.method === "clear" ? true : null),
  });
  assert.equal(await chrome.alarms.create({ delayInMinutes: 1 }), undefined);
  await new Promise((resolve) => chrome.alarms.create("named", { periodInMinutes: 2 }, resolve));
  // No such alarm: undefined, as browsers answer.
  assert.equal(await chrome.alarms.get("gone"), undefined);
  assert.equal(await new Promise((resolve) => chrome.alarms.clear(resolve)), true);
  assert.equal(typeof chrome.alarms.onAlarm.addListener, "function");
  assert.deepEqual(calls(requests), [
    ["alarms.create", [null, { delayInMinutes: 1 }]],
    ["alarms.create", ["named", { periodInMinutes: 2 }]],
    ["alarms.get", ["gone"]],
    ["alarms.clear", []],
  ]);
});

test("contextMenus makes up ids where it may and keeps onclick functions", async () => {
  assert.equal(load({ permissions: ["storage"] }).chrome.contextMenus, undefined);
  assert.equal(load({ kind: "content", permissions: ["contextMenus"] }).chrome.contextMenus, undefined);
  const click = { menuItemId: 1, pageUrl: "https://a.example/", editable: false };
  let listens = 0;
  const { chrome, browser, requests } = load({
    manifestVersion: 2,
    manifest: { name: "Ext", background: { page: "bg.html" } },
    permissions: ["menus"],
    answer: (body) => (body.type === "listen" ? (listens++ ? new Promise(() => {}) : [{ type: "event", name: "contextMenus.onClicked", args: [click, { id: 1 }] }])
      : body.method === "update" ? new Error("Cannot find menu item with id 9") : null),
  });
  assert.equal(browser.menus, chrome.menus);
  assert.equal(chrome.menus.onClicked, chrome.contextMenus.onClicked);
  const order = [];
  const created = new Promise((resolve) => {
    assert.equal(chrome.contextMenus.create({ title: "One", onclick: (info, tab) => order.push("onclick " + info.menuItemId + " " + tab.id) }, resolve), 1);
  });
  assert.equal(chrome.menus.create({ id: "named", title: "Two" }), "named");
  assert.equal(chrome.contextMenus.create({ title: "Three", parentId: 1 }), 2);
  await created;
  chrome.contextMenus.onClicked.addListener((info) => order.push("listener " + info.menuItemId));
  await new Promise((resolve) => setTimeout(resolve, 10));
  // The item's own function hears its click before the listeners.
  assert.deepEqual(order, ["onclick 1 1", "listener 1"]);
  const error = await new Promise((resolve) => chrome.contextMenus.update(9, { title: "x" }, () => resolve(chrome.runtime.lastError.message)));
  assert.equal(error, "Cannot find menu item with id 9");
  assert.deepEqual(calls(requests), [
    ["contextMenus.create", [{ title: "One" }, 1]],
    ["contextMenus.create", [{ id: "named", title: "Two" }, null]],
    ["contextMenus.create", [{ title: "Three", parentId: 1 }, 2]],
    ["contextMenus.update", [9, { title: "x" }]],
  ]);
});

test("contextMenus of a service worker wants ids and no onclick", async () => {
  const { chrome, requests } = load({ manifest: { name: "Ext", background: { service_worker: "sw.js" } }, permissions: ["contextMenus"] });
  const missing = await new Promise((resolve) => {
    chrome.contextMenus.create({ title: "No id" }, () => resolve(chrome.runtime.lastError && chrome.runtime.lastError.message));
  });
  assert.equal(missing, "Extensions using event pages or Service Workers must pass an id parameter to chrome.contextMenus.create");
  const onclick = await new Promise((resolve) => {
    chrome.contextMenus.create({ id: "a", title: "A", onclick: () => {} }, () => resolve(chrome.runtime.lastError && chrome.runtime.lastError.message));
  });
  assert.match(onclick, /cannot pass an onclick parameter to chrome\.contextMenus\.create/);
  assert.equal(chrome.contextMenus.create({ id: "b", title: "B" }), "b");
  await chrome.contextMenus.removeAll();
  assert.deepEqual(calls(requests), [
    ["contextMenus.create", [{ id: "b", title: "B" }, null]],
    ["contextMenus.removeAll", []],
  ]);
});
