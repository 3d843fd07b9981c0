"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, flush, plain } = require("./harness.js");

function page(options) {
  const env = createPage(Object.assign({ url: "https://app.example.com/home" }, options));
  env.load(["native_handle", "page_notifications"]);
  return env;
}

function notify(env, title, options) {
  const notification = new env.window.Notification(title, options);
  const events = [];
  for (const type of ["show", "click", "close", "error"]) {
    notification.addEventListener(type, () => events.push(type));
  }
  notification.events = events;
  return notification;
}

function sentIds(env) {
  return env.commands("send_notification").map((call) => call.args.params.id);
}

function closedIds(env) {
  return env.commands("close_notification").map((call) => call.args.id);
}

test("the class is installed only with a working native handle", () => {
  const bare = createPage();
  const original = function Notification() {};
  bare.window.Notification = original;
  bare.load("page_notifications");
  assert.equal(bare.window.Notification, original);

  const env = page();
  assert.equal(env.window.Notification.name, "TrovNotification");
  const descriptor = Object.getOwnPropertyDescriptor(env.window, "Notification");
  assert.equal(descriptor.writable, true);
  assert.equal(descriptor.configurable, true);
});

test("notification ids are unique and pass the native id check", async () => {
  const env = page();
  for (let i = 0; i < 30; i++) {
    notify(env, "t" + i);
  }
  await flush();
  const ids = sentIds(env);
  assert.equal(new Set(ids).size, 30);
  ids.forEach((id, i) => {
    assert.match(id, new RegExp("^trov-" + (i + 1) + "-[0-9a-z]{0,8}$"));
    assert.ok(id.length >= 1 && id.length <= 64);
  });
});

test("a notification sends its fields and fills the defaults", async () => {
  const env = page();
  const n = notify(env, "Title", { body: "Body", icon: "/icon.png", silent: true, data: { a: 1 } });
  const bare = notify(env, undefined);
  await flush();
  assert.deepEqual(plain(env.commands("send_notification")[0].args), {
    params: { id: sentIds(env)[0], title: "Title", body: "Body", icon: "https://app.example.com/icon.png", silent: true }
  });
  assert.deepEqual(
    [bare.title, bare.body, bare.tag, bare.data, bare.dir, bare.lang, bare.silent, bare.requireInteraction, bare.icon],
    ["", "", "", null, "auto", "", false, false, ""]);
  assert.equal(bare.timestamp, env.clock.now);
  assert.deepEqual(plain(n.data), { a: 1 });
  assert.deepEqual(n.events, ["show"]);
});

test("permission is granted without asking", async () => {
  const env = page();
  const Notice = env.window.Notification;
  assert.equal(Notice.permission, "granted");
  const seen = [];
  assert.equal(await Notice.requestPermission((value) => seen.push(value)), "granted");
  assert.deepEqual(seen, ["granted"]);
  Notice.permission = "denied";
  assert.equal(await Notice.requestPermission(), "denied");
});

test("a second notification with the same tag withdraws the first", async () => {
  const env = page();
  const first = notify(env, "One", { tag: "chat" });
  await flush();
  const second = notify(env, "Two", { tag: "chat" });
  const other = notify(env, "Three", { tag: "mail" });
  await flush();
  env.advance(0);
  const [firstId, secondId] = sentIds(env);
  assert.deepEqual(closedIds(env), [firstId]);
  assert.deepEqual(first.events, ["show", "close"]);

  env.window.__trovNotificationClick(firstId);
  env.window.__trovNotificationClick(secondId);
  assert.deepEqual(first.events, ["show", "close"]);
  assert.deepEqual(second.events, ["show", "click"]);
  assert.deepEqual(other.events, ["show"]);
});

test("the 201st live notification closes the oldest", async () => {
  const env = page();
  const all = [];
  for (let i = 0; i < 201; i++) {
    all.push(notify(env, "n" + i));
  }
  await flush();
  env.advance(0);
  const ids = sentIds(env);
  assert.deepEqual(closedIds(env).filter((id) => id === ids[0]).length >= 1, true);
  assert.ok(all[0].events.includes("close"));
  assert.ok(!all[1].events.includes("close"));
  env.window.__trovNotificationClick(ids[0]);
  env.window.__trovNotificationClick(ids[200]);
  assert.ok(!all[0].events.includes("click"));
  assert.ok(all[200].events.includes("click"));
});

test("close withdraws once and fires close in a later task", async () => {
  const env = page();
  const n = notify(env, "x");
  await flush();
  n.close();
  n.close();
  assert.deepEqual(n.events, ["show"]);
  env.advance(0);
  assert.deepEqual(n.events, ["show", "close"]);
  assert.equal(closedIds(env).length, 1);
});

test("a notification closed before the native side answered is taken down again", async () => {
  const env = page();
  const n = notify(env, "x");
  n.close();
  await flush();
  env.advance(0);
  const id = sentIds(env)[0];
  assert.deepEqual(closedIds(env), [id, id]);
  assert.deepEqual(n.events, ["close"]);
});

test("a failed withdrawal only warns", async () => {
  const env = page({ answers: { close_notification: { reject: "Failed to withdraw notification: gone" } } });
  notify(env, "x").close();
  await flush();
  assert.equal(env.logs.warn[0][0], "[Trov] Failed to withdraw notification:");
});

test("a refused notification fires error and is forgotten", async () => {
  const env = page({ answers: { send_notification: { reject: "Notification id must be alphanumeric, '-' or '_'" } } });
  const n = notify(env, "x");
  await flush();
  assert.deepEqual(n.events, ["error"]);
  env.window.__trovNotificationClick(sentIds(env)[0]);
  assert.deepEqual(n.events, ["error"]);
  assert.deepEqual(env.commands("increment_dock_badge"), []);
});

test("handler properties set one listener each", () => {
  const env = page();
  const n = new env.window.Notification("x");
  const calls = [];
  n.onclick = () => calls.push("first");
  n.onclick = () => calls.push("second");
  assert.equal(typeof n.onclick, "function");
  env.window.__trovNotificationClick(sentIds(env)[0]);
  n.onclick = "not a function";
  assert.equal(n.onclick, null);
  env.window.__trovNotificationClick(sentIds(env)[0]);
  assert.deepEqual(calls, ["second"]);
});

test("focus coming back soon after a background notification counts as its click", async () => {
  const cases = [
    // [focused when raised, answer, wait before focus, interaction before focus, clicked]
    [false, { nativeClick: false, suppressed: false }, 59000, false, true],
    [false, { nativeClick: false, suppressed: false }, 61000, false, false],
    [false, { nativeClick: true, suppressed: false }, 1000, false, false],
    [true, { nativeClick: false, suppressed: false }, 1000, false, false],
    [false, { nativeClick: false, suppressed: false }, 1000, true, false]
  ];
  for (const [focused, answer, wait, interact, clicked] of cases) {
    const env = page({ focused, answers: { send_notification: answer } });
    const n = notify(env, "x");
    await flush();
    env.advance(wait);
    if (interact) {
      env.fire(env.window.document, "keydown", { key: "a" });
    }
    env.fire(env.window, "focus", { bubbles: false });
    assert.equal(n.events.includes("click"), clicked, JSON.stringify([focused, answer, wait, interact]));
    env.fire(env.window, "focus", { bubbles: false });
    assert.equal(n.events.filter((e) => e === "click").length, clicked ? 1 : 0, "a focus click happens once");
  }
});

test("only the newest background notification can be clicked by focus", async () => {
  const env = page({ focused: false });
  const older = notify(env, "a");
  const newer = notify(env, "b");
  await flush();
  env.fire(env.window, "focus", { bubbles: false });
  assert.deepEqual(older.events, ["show"]);
  assert.deepEqual(newer.events, ["show", "click"]);
});

test("unread notifications raise the badge and the next interaction clears it", async () => {
  const env = page();
  notify(env, "a");
  notify(env, "b");
  await flush();
  assert.equal(env.commands("increment_dock_badge").length, 2);
  env.click(env.window.document.body);
  env.click(env.window.document.body);
  await flush();
  assert.equal(env.commands("clear_dock_badge").length, 1);

  notify(env, "c");
  env.fire(env.window.document, "keydown", { key: "x" });
  await flush();
  assert.equal(env.commands("increment_dock_badge").length, 2, "a notification read at once does not count");
});

test("a suppressed repeat shows nothing but still lets the next interaction clear the badge", async () => {
  const env = page({ answers: { send_notification: { nativeClick: false, suppressed: true } } });
  const n = notify(env, "dup");
  await flush();
  assert.deepEqual(n.events, []);
  assert.deepEqual(env.commands("increment_dock_badge"), []);
  env.click(env.window.document.body);
  await flush();
  assert.equal(env.commands("clear_dock_badge").length, 1);
  env.window.__trovNotificationClick(sentIds(env)[0]);
  assert.deepEqual(n.events, []);
});

test("setAppBadge and clearAppBadge follow the Badging API", async () => {
  const env = page();
  const nav = env.window.navigator;
  const cases = [
    [[3.7], ["set_dock_badge", { count: 3 }]],
    [[1], ["set_dock_badge", { count: 1 }]],
    [[1e9], ["set_dock_badge", { count: 99999 }]],
    [[0], ["clear_dock_badge", null]],
    [[-1], ["clear_dock_badge", null]],
    [[0.5], ["clear_dock_badge", null]],
    [[], ["set_dock_badge_label", { label: "\u2022" }]],
    [[undefined], ["set_dock_badge_label", { label: "\u2022" }]]
  ];
  for (const [args, expected] of cases) {
    env.calls.length = 0;
    assert.equal(await nav.setAppBadge(...args), undefined);
    assert.deepEqual(plain(env.calls.map((call) => [call.command, call.args === undefined ? null : call.args]))[0], expected, JSON.stringify(args));
  }
  for (const bad of ["5", NaN, Infinity, null, {}]) {
    env.calls.length = 0;
    await assert.rejects(nav.setAppBadge(bad), (error) => error.name === "TypeError" && error.message === "Badge count must be a finite number.");
    assert.deepEqual(env.calls, []);
  }
  env.calls.length = 0;
  assert.equal(await nav.clearAppBadge(), undefined);
  assert.deepEqual(env.calls.map((call) => call.command), ["clear_dock_badge"]);
});

test("badge command failures are ignored", async () => {
  const env = page({ answers: { set_dock_badge: { reject: "Failed to dispatch dock badge update: x" } } });
  assert.equal(await env.window.navigator.setAppBadge(4), undefined);
});

test("while the page manages the badge, notifications leave it alone", async () => {
  const env = page();
  await env.window.navigator.setAppBadge(7);
  notify(env, "a");
  await flush();
  env.click(env.window.document.body);
  await flush();
  assert.deepEqual(env.commands("increment_dock_badge"), []);
  assert.deepEqual(env.commands("clear_dock_badge"), []);

  await env.window.navigator.clearAppBadge();
  notify(env, "b");
  await flush();
  assert.equal(env.commands("increment_dock_badge").length, 1);
});

test("engines whose EventTarget cannot be constructed get fragment-based notifications", async () => {
  const env = createPage();
  env.run("(function () { var Real = EventTarget; window.EventTarget = function EventTarget() { throw new TypeError('Illegal constructor'); }; window.EventTarget.prototype = Real.prototype; })();");
  env.load(["native_handle", "page_notifications"]);
  const n = new env.window.Notification("x");
  const seen = [];
  n.onshow = () => seen.push("show");
  await flush();
  assert.ok(n instanceof env.window.Notification);
  assert.deepEqual(seen, ["show"]);
  assert.equal(n.title, "x");
});
