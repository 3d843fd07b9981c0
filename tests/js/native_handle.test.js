"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, plain } = require("./harness.js");

test("without the shell's internals every call rejects with the bridge error", async () => {
  const env = createPage({ internals: false }).load("native_handle");
  const native = env.window.__TROV_NATIVE__;
  await assert.rejects(native.core.invoke("set_zoom", { percent: 120 }), (error) => error === "[Trov] native bridge unavailable");
  await assert.rejects(native.window.getCurrentWindow().close(), (error) => error === "[Trov] native bridge unavailable");
  await assert.rejects(native.shell.open("https://a.example/"), (error) => error === "[Trov] native bridge unavailable");
});

test("internals that arrive after the handle was made are used", async () => {
  const env = createPage({ internals: false }).load("native_handle");
  const calls = [];
  env.window.__TROV_SHELL_INTERNALS__ = { invoke: (command) => { calls.push(command); return "done"; } };
  assert.equal(await env.window.__TROV_NATIVE__.core.invoke("quit_app"), "done");
  assert.deepEqual(calls, ["quit_app"]);
});

test("core.invoke passes command, arguments and options through and returns the answer", async () => {
  const env = createPage({ answers: { send_notification: { nativeClick: true, suppressed: false } } }).load("native_handle");
  const answer = await env.window.__TROV_NATIVE__.core.invoke("send_notification", { params: { id: "x" } }, { headers: {} });
  assert.deepEqual(plain(answer), { nativeClick: true, suppressed: false });
  assert.deepEqual(plain(env.calls), [{ command: "send_notification", args: { params: { id: "x" } }, options: { headers: {} } }]);
});

test("a rejected call keeps the shell's error text", async () => {
  const env = createPage({ answers: { set_zoom: { reject: "Command set_zoom not allowed by ACL" } } }).load("native_handle");
  await assert.rejects(env.window.__TROV_NATIVE__.core.invoke("set_zoom", {}), (error) => error === "Command set_zoom not allowed by ACL");
});

test("an internals invoke that throws becomes a rejection", async () => {
  const env = createPage({ internals: false }).load("native_handle");
  env.window.__TROV_SHELL_INTERNALS__ = { invoke: () => { throw "boom"; } };
  await assert.rejects(env.window.__TROV_NATIVE__.core.invoke("x"), (error) => error === "boom");
});

test("window and shell methods send the window shell's exact commands", async () => {
  const env = createPage({ label: "trov-2" }).load("native_handle");
  const native = env.window.__TROV_NATIVE__;
  const current = native.window.getCurrentWindow();
  await current.close();
  await current.startDragging();
  await current.isFullscreen();
  await current.setFullscreen(true);
  await current.setFullscreen();
  await current.toggleMaximize();
  await current.maximize();
  await current.minimize();
  await current.setResizable(false);
  await current.theme();
  await native.shell.open("https://a.example/", "firefox");
  await native.shell.open("https://b.example/");
  assert.deepEqual(plain(env.calls.map((call) => [call.command, call.args])), [
    ["plugin:window|close", { label: "trov-2" }],
    ["plugin:window|start_dragging", { label: "trov-2" }],
    ["plugin:window|is_fullscreen", { label: "trov-2" }],
    ["plugin:window|set_fullscreen", { label: "trov-2", value: true }],
    ["plugin:window|set_fullscreen", { label: "trov-2" }],
    ["plugin:window|toggle_maximize", { label: "trov-2" }],
    ["plugin:window|maximize", { label: "trov-2" }],
    ["plugin:window|minimize", { label: "trov-2" }],
    ["plugin:window|set_resizable", { label: "trov-2", value: false }],
    ["plugin:window|theme", { label: "trov-2" }],
    ["plugin:shell|open", { path: "https://a.example/", with: "firefox" }],
    ["plugin:shell|open", { path: "https://b.example/" }]
  ]);
});

test("without a reported label the window commands carry none", async () => {
  const env = createPage({ internals: false }).load("native_handle");
  const calls = [];
  env.window.__TROV_SHELL_INTERNALS__ = { invoke: (command, args) => { calls.push(plain(args)); } };
  await env.window.__TROV_NATIVE__.window.getCurrentWindow().minimize();
  assert.deepEqual(calls, [{}]);
});

test("the handle is frozen at every level and cannot be replaced", () => {
  const env = createPage().load("native_handle");
  const native = env.window.__TROV_NATIVE__;
  for (const part of [native, native.core, native.window, native.shell, native.core.invoke, native.window.getCurrentWindow()]) {
    assert.ok(Object.isFrozen(part));
  }
  const descriptor = Object.getOwnPropertyDescriptor(env.window, "__TROV_NATIVE__");
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.enumerable, false);
  assert.equal(descriptor.configurable, false);
  env.run("window.__TROV_NATIVE__ = {}; __TROV_NATIVE__.core.invoke = null;");
  assert.equal(env.window.__TROV_NATIVE__, native);
  assert.equal(typeof native.core.invoke, "function");
  assert.throws(() => env.run("'use strict'; __TROV_NATIVE__.core.invoke = null;"), { name: "TypeError" });
});

test("an existing handle is kept", () => {
  const env = createPage();
  const earlier = { mine: true };
  env.window.__TROV_NATIVE__ = earlier;
  env.load("native_handle");
  assert.equal(env.window.__TROV_NATIVE__, earlier);
});
