"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, flush } = require("./harness.js");

function page(options) {
  return createPage(options).load(["native_handle", "toast"]);
}

function toasts(env) {
  return env.window.document.body.children;
}

test("a toast shows its message as text, never as markup", () => {
  const env = page();
  env.domReady();
  env.window.trovToast('<img src=x onerror="alert(1)"> report.pdf');
  const [toast] = toasts(env);
  assert.equal(toast.textContent, '<img src=x onerror="alert(1)"> report.pdf');
  assert.equal(toast.children.length, 0);
  assert.equal(toast.style.position, "fixed");
  assert.equal(toast.style.zIndex, "999999");
});

test("a plain toast fades after 3 s and is gone half a second later", () => {
  const env = page();
  env.domReady();
  env.window.trovToast("Saved");
  const [toast] = toasts(env);
  env.advance(2999);
  assert.notEqual(toast.style.opacity, "0");
  env.advance(1);
  assert.equal(toast.style.opacity, "0");
  assert.equal(toasts(env).length, 1);
  env.advance(500);
  assert.equal(toasts(env).length, 0);
});

test("a toast with an action stays 6 s and a click invokes the action", async () => {
  const env = page();
  env.domReady();
  env.window.trovToast("Downloaded report.pdf", "reveal_download");
  const [toast] = toasts(env);
  assert.equal(toast.style.cursor, "pointer");
  env.click(toast);
  await flush();
  assert.deepEqual(env.calls.map((call) => call.command), ["reveal_download"]);
  env.advance(5999);
  assert.notEqual(toast.style.opacity, "0");
  env.advance(501);
  assert.equal(toasts(env).length, 0);
});

test("a refused action is ignored and a plain toast invokes nothing", async () => {
  const env = page({ answers: { reveal_download: { reject: "No finished download to show" } } });
  env.domReady();
  env.window.trovToast("Downloaded", "reveal_download");
  env.window.trovToast("Plain");
  const [withAction, plainToast] = toasts(env);
  env.click(withAction);
  env.click(plainToast);
  await flush();
  assert.equal(env.calls.length, 1);
  assert.deepEqual(env.listenerErrors, []);
});

test("toasts stack instead of replacing each other", () => {
  const env = page();
  env.domReady();
  env.window.trovToast("one");
  env.window.trovToast("two");
  assert.deepEqual(toasts(env).map((toast) => toast.textContent), ["one", "two"]);
});

test("a toast raised before the body exists appears once the page is ready", () => {
  const env = page({ body: false });
  env.window.trovToast("early");
  env.domReady();
  assert.deepEqual(toasts(env).map((toast) => toast.textContent), ["early"]);
});
