"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, flush } = require("./harness.js");

function page(options) {
  const env = createPage(Object.assign({ answers: { "plugin:window|is_fullscreen": true } }, options));
  env.load(["native_handle", "fullscreen_polyfill"]);
  env.domReady();
  return env;
}

function windowCalls(env) {
  return JSON.parse(JSON.stringify(env.calls.filter((call) => call.command.startsWith("plugin:window|set_fullscreen"))
    .map((call) => call.args.value)));
}

test("a Mac engine with its own element fullscreen keeps it", () => {
  const env = createPage({ platform: "MacIntel" });
  env.window.document.fullscreenEnabled = true;
  env.load(["native_handle", "fullscreen_polyfill"]);
  assert.equal(env.window.__TROV_FULLSCREEN_POLYFILL__, undefined);
  assert.equal(env.window.Element.prototype.requestFullscreen, undefined);
});

test("the polyfill waits for the native handle and the head", () => {
  const env = createPage();
  env.load("fullscreen_polyfill");
  env.advance(1000);
  assert.equal(env.window.document.fullscreenEnabled, undefined);
  env.load("native_handle");
  env.advance(100);
  assert.equal(env.window.document.fullscreenEnabled, true);
  assert.ok(env.window.document.getElementById("trov-fullscreen-style"));
});

test("an element goes fullscreen over the page and comes back to its place", async () => {
  const env = page();
  const doc = env.window.document;
  const box = env.element("div", { id: "box" });
  const video = env.element("video", { id: "v" }, box);
  const after = env.element("span", {}, box);
  video.style.width = "320px";
  const events = [];
  doc.addEventListener("fullscreenchange", (e) => events.push("std:" + e.target.id));
  doc.addEventListener("webkitfullscreenchange", (e) => events.push("webkit:" + e.target.id));

  await video.requestFullscreen();
  assert.equal(doc.fullscreenElement, video);
  assert.equal(doc.webkitFullscreenElement, video);
  assert.equal(doc.webkitCurrentFullScreenElement, video);
  assert.equal(video.parentNode, doc.body);
  assert.ok(video.classList.contains("trov-fullscreen-element"));
  assert.ok(doc.body.classList.contains("trov-fullscreen-active"));
  assert.deepEqual(events, ["std:v", "webkit:v"], "each event reaches the document once");

  video.style.width = "1px";
  await doc.exitFullscreen();
  assert.equal(doc.fullscreenElement, null);
  assert.equal(video.parentNode, box);
  assert.equal(video.nextSibling, after);
  assert.equal(video.style.width, "320px");
  assert.ok(!video.classList.contains("trov-fullscreen-element"));
  assert.ok(!doc.body.classList.contains("trov-fullscreen-active"));
  assert.deepEqual(windowCalls(env), [true, false]);
  assert.deepEqual(events, ["std:v", "webkit:v", "std:v", "webkit:v"]);
});

test("a refused window fullscreen leaves the page untouched", async () => {
  const env = page({ answers: { "plugin:window|set_fullscreen": { reject: "Command plugin:window|set_fullscreen not allowed by ACL" } } });
  const box = env.element("div");
  const video = env.element("video", {}, box);
  await assert.rejects(video.webkitRequestFullscreen());
  assert.equal(env.window.document.fullscreenElement, null);
  assert.equal(video.parentNode, box);
});

test("leaving when nothing is fullscreen resolves at once", async () => {
  const env = page();
  await env.window.document.webkitExitFullscreen();
  assert.deepEqual(windowCalls(env), []);
});

test("Escape and the window leaving fullscreen both end element fullscreen", async () => {
  const env = page();
  const doc = env.window.document;
  const video = env.element("video", {}, env.element("div"));
  await video.requestFullscreen();
  env.fire(doc, "keydown", { key: "Escape" });
  await flush();
  assert.equal(doc.fullscreenElement, null);

  await video.requestFullscreen();
  env.answers["plugin:window|is_fullscreen"] = false;
  env.advance(500);
  await flush();
  assert.equal(doc.fullscreenElement, null);
  assert.equal(video.parentNode.localName, "div");
});

test("a second element taking over puts the first one back", async () => {
  const env = page();
  const firstBox = env.element("div");
  const first = env.element("video", {}, firstBox);
  const second = env.element("video", {}, env.element("div"));
  await first.requestFullscreen();
  await second.requestFullscreen();
  assert.equal(env.window.document.fullscreenElement, second);
  assert.equal(first.parentNode, firstBox);
  assert.ok(!first.classList.contains("trov-fullscreen-element"));
});
