// The page keys: the shortcut table per platform, the keys that act at keydown, full screen, zoom
// with its bounds, plain-text paste and the paste fallback, the clipboard keys, the input method's
// Enter and the drag strip.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, flush, plain } = require("./harness.js");

const LOCAL_CONFIG = { url: "index.html", url_type: "local" };

function keysPage(options) {
  const opts = Object.assign({ url: "trov://localhost/index.html", config: LOCAL_CONFIG }, options);
  const env = createPage(opts);
  if (opts.userAgentData) {
    env.window.navigator.userAgentData = opts.userAgentData;
  }
  env.load(["popup_rules", "native_handle", "page_keys"]);
  env.domReady();
  // The zoom every page opens at has a test of its own; the others see only what their keys do.
  if (!opts.keepOpeningCalls) {
    env.calls.length = 0;
  }
  return env;
}

// A trusted key event on the focused element, as the engine delivers one.
function key(env, type, name, init) {
  const target = env.window.document.activeElement;
  return env.fire(target, type, Object.assign({ key: name, code: "Key" + name, isTrusted: true }, init));
}

function press(env, name, init) {
  const down = key(env, "keydown", name, init);
  const calls = plain(env.calls.map((call) => call.command));
  const up = key(env, "keyup", name, init);
  return { down, up, callsAtKeydown: calls };
}

// What the page asked for: page commands with their main argument, history steps, scrolls.
function effects(env) {
  const out = env.calls.map((call) => {
    const args = call.args || {};
    if (call.command === "webview_navigate") return "navigate:" + args.action;
    if (call.command === "set_zoom") return "zoom:" + args.percent;
    return call.command;
  });
  return out.concat(env.navigations.map((n) => "location:" + n), env.historySteps.map((s) => "history:" + s),
    env.scrolls.map((s) => "scroll:" + s[1]), env.clipboard.map((text) => "copied:" + text));
}

test("the shortcut table acts at keyup on Windows and Linux and only for the arrows on a Mac", async () => {
  const cases = [
    // [platform, userAgentData platform, modifiers, key, effects]
    ["Linux x86_64", null, { ctrlKey: true }, "[", ["navigate:back"]],
    ["Linux x86_64", null, { ctrlKey: true }, "]", ["navigate:forward"]],
    ["Linux x86_64", null, { ctrlKey: true }, "r", ["navigate:reload"]],
    ["Linux x86_64", null, { ctrlKey: true }, "=", ["zoom:110"]],
    ["Linux x86_64", null, { ctrlKey: true, shiftKey: true }, "+", ["zoom:110"]],
    ["Linux x86_64", null, { ctrlKey: true }, "-", ["zoom:90"]],
    ["Linux x86_64", null, { ctrlKey: true }, "0", ["zoom:100"]],
    ["Linux x86_64", null, { ctrlKey: true }, "ArrowDown", ["scroll:1234"]],
    ["Linux x86_64", null, { ctrlKey: true }, "ArrowUp", ["scroll:0"]],
    ["Linux x86_64", null, {}, "r", []],
    ["Linux x86_64", null, { ctrlKey: true, shiftKey: true }, "R", []],
    ["Win32", null, { ctrlKey: true }, "r", ["navigate:reload"]],
    ["MacIntel", null, { ctrlKey: true }, "r", []],
    ["MacIntel", null, { metaKey: true }, "r", []],
    ["MacIntel", null, { metaKey: true }, "ArrowDown", ["scroll:1234"]],
    ["MacIntel", { platform: "Windows" }, { ctrlKey: true }, "r", ["navigate:reload"]],
    ["FreeBSD amd64", null, { ctrlKey: true }, "r", []]
  ];
  for (const [platform, userAgentData, modifiers, name, expected] of cases) {
    const env = keysPage({ platform, userAgentData });
    env.window.document.body.scrollHeight = 1234;
    const { down, up, callsAtKeydown } = press(env, name, modifiers);
    await flush();
    const label = [platform, JSON.stringify(modifiers), name].join(" ");
    assert.deepEqual(effects(env), expected, label);
    assert.deepEqual(callsAtKeydown, [], label + ": acted at keydown");
    // A key the table takes is claimed at keydown, so the menu leaves it alone.
    assert.equal(down.defaultPrevented, expected.length > 0, label);
    assert.equal(up.defaultPrevented, expected.length > 0, label);
  }
});

test("Control+W, Q, L, Control+Shift+H and Alt+arrows act at keydown, once, on Windows and Linux", async () => {
  const cases = [
    // [modifiers, key, config additions, effects]
    [{ ctrlKey: true }, "w", {}, ["plugin:window|close"]],
    [{ ctrlKey: true }, "q", {}, ["quit_app"]],
    [{ ctrlKey: true }, "l", {}, ["copied:trov://localhost/index.html"]],
    [{ ctrlKey: true, shiftKey: true }, "H", {}, ["navigate:home"]],
    [{ ctrlKey: true, shiftKey: true }, "H", { page_popup: true }, []],
    [{ altKey: true }, "ArrowLeft", {}, ["navigate:back"]],
    [{ altKey: true }, "ArrowRight", {}, ["navigate:forward"]],
    [{ ctrlKey: true, altKey: true }, "w", {}, []],
    [{ ctrlKey: true, shiftKey: true }, "W", {}, []],
    [{ altKey: true, shiftKey: true }, "ArrowLeft", {}, []]
  ];
  for (const [modifiers, name, extra, expected] of cases) {
    const env = keysPage({ config: Object.assign({}, LOCAL_CONFIG, extra) });
    const down = key(env, "keydown", name, modifiers);
    // Held: the repeats are claimed too, but nothing acts again.
    const repeat = key(env, "keydown", name, Object.assign({ repeat: true }, modifiers));
    key(env, "keyup", name, modifiers);
    await flush();
    const label = JSON.stringify(modifiers) + " " + name + " " + JSON.stringify(extra);
    assert.deepEqual(effects(env), expected, label);
    assert.equal(down.defaultPrevented, expected.length > 0, label);
    assert.equal(repeat.defaultPrevented, expected.length > 0, label);
  }

  const mac = keysPage({ platform: "MacIntel" });
  key(mac, "keydown", "w", { ctrlKey: true });
  await flush();
  assert.deepEqual(effects(mac), []);
});

test("without the native handle, navigation falls back to the page's own history and home", async () => {
  const cases = [
    [{ ctrlKey: true }, "[", ["history:back"]],
    [{ altKey: true }, "ArrowRight", ["history:forward"]],
    [{ ctrlKey: true }, "r", ["location:reload"]],
    [{ ctrlKey: true, shiftKey: true }, "H", ["location:trov://localhost/index.html"]]
  ];
  for (const [modifiers, name, expected] of cases) {
    const env = keysPage({ answers: { webview_navigate: { reject: "Command webview_navigate not allowed by ACL" } } });
    press(env, name, modifiers);
    await flush();
    await flush();
    assert.deepEqual(effects(env).filter((e) => !e.startsWith("navigate:")), expected, name);
  }
});

test("a page that prevents a key keeps it, and a page that only stops it leaves it to the menu", async () => {
  for (const name of ["r", "=", "w", "l"]) {
    const env = keysPage({});
    env.window.document.body.addEventListener("keydown", (event) => event.preventDefault());
    const { down } = press(env, name, { ctrlKey: true });
    await flush();
    assert.deepEqual(effects(env), [], name);
    assert.equal(down.defaultPrevented, true, name);
  }
  const env = keysPage({});
  env.window.document.body.addEventListener("keydown", (event) => event.stopPropagation());
  const { down } = press(env, "r", { ctrlKey: true });
  await flush();
  assert.deepEqual(effects(env), []);
  assert.equal(down.defaultPrevented, false, "left unhandled, so the menu's accelerator runs");
});

test("a claimed key acts only at its own keyup, not without its keydown or after another key", async () => {
  const env = keysPage({});
  key(env, "keyup", "r", { ctrlKey: true });
  key(env, "keydown", "r", { ctrlKey: true });
  key(env, "keydown", "x", {});
  key(env, "keyup", "r", { ctrlKey: true });
  await flush();
  assert.deepEqual(effects(env), []);

  // Letting go of Control before the key still acts: the keydown was claimed with it held. So
  // does a window that lost the focus for a moment in between.
  key(env, "keydown", "r", { ctrlKey: true });
  env.fire(env.window, "blur", { bubbles: false });
  key(env, "keyup", "r", {});
  key(env, "keydown", "0", { ctrlKey: true, code: "Digit0" });
  key(env, "keyup", "0", { code: "Digit0" });
  await flush();
  assert.deepEqual(effects(env), ["navigate:reload", "zoom:100"]);
});

test("F11 toggles full screen once, leaving an element's full screen first", async () => {
  const env = keysPage({ answers: { "plugin:window|is_fullscreen": false } });
  const page = env.window;
  const seen = [];
  page.document.body.addEventListener("keydown", (event) => seen.push(event.key));
  const first = key(env, "keydown", "F11");
  assert.equal(first.defaultPrevented, true);
  const repeat = key(env, "keydown", "F11", { repeat: true });
  assert.equal(repeat.defaultPrevented, true);
  const untrusted = key(env, "keydown", "F11", { isTrusted: false });
  assert.equal(untrusted.defaultPrevented, false);
  await flush();
  await flush();
  assert.deepEqual(env.calls.map((c) => [c.command, c.args.value]),
    [["plugin:window|is_fullscreen", undefined], ["plugin:window|set_fullscreen", true]]);
  assert.deepEqual(seen, ["F11"], "only the untrusted key reaches the page");

  let exited = 0;
  page.document.fullscreenElement = page.document.body;
  page.document.exitFullscreen = () => { exited++; return Promise.resolve(); };
  key(env, "keydown", "F11");
  await flush();
  assert.equal(exited, 1);
  assert.equal(env.calls.length, 2);

  const failing = keysPage({ answers: { "plugin:window|is_fullscreen": { reject: "the window `trov` is closed" } } });
  key(failing, "keydown", "F11");
  await flush();
  await flush();
  assert.deepEqual(plain(failing.logs.warn), [["[Trov] Failed to toggle native fullscreen:", "the window `trov` is closed"]]);
});

test("with disabled_web_shortcuts no shortcut works, but the clipboard keys do", async () => {
  const env = keysPage({ config: Object.assign({ disabled_web_shortcuts: true }, LOCAL_CONFIG) });
  for (const [name, modifiers] of [["r", { ctrlKey: true }], ["w", { ctrlKey: true }], ["F11", {}], ["ArrowLeft", { altKey: true }]]) {
    const { down } = press(env, name, modifiers);
    assert.equal(down.defaultPrevented, false, name);
  }
  await flush();
  assert.deepEqual(effects(env), []);

  const input = env.element("input");
  let selected = 0;
  input.select = () => selected++;
  input.focus();
  const { down } = press(env, "a", { ctrlKey: true });
  assert.equal(down.defaultPrevented, true);
  assert.equal(selected, 1);
});

test("zoom steps by 10 between 30 and 200 and is stored for the site", async () => {
  const cases = [
    // [stored, call, percent sent, stored after]
    [null, "zoomIn()", 110, "110%"],
    ["190%", "zoomIn()", 200, "200%"],
    ["200%", "zoomIn()", 200, "200%"],
    ["40%", "zoomOut()", 30, "30%"],
    ["30%", "zoomOut()", 30, "30%"],
    ["abc", "zoomIn()", 110, "110%"],
    ["500%", "zoomOut()", 190, "190%"],
    ["125.5%", "zoomOut()", 115.5, "115.5%"],
    [null, "setZoom('100%')", 100, "100%"],
    [null, "setZoom('500%')", 200, "200%"],
    [null, "setZoom('12')", 30, "30%"],
    [null, "setZoom('none')", 100, "100%"],
    [null, "setZoom(' 150% ')", 150, "150%"]
  ];
  for (const [stored, call, percent, after] of cases) {
    const env = keysPage({ storage: stored === null ? {} : { htmlZoom: stored } });
    env.calls.length = 0;
    env.run(call);
    assert.deepEqual(env.commands("set_zoom").map((c) => c.args.percent), [percent], stored + " " + call);
    assert.equal(env.storage.get("htmlZoom"), after, stored + " " + call);
  }
});

test("the page opens at its stored zoom, else at the configured one, else at the actual size", () => {
  const cases = [
    // [stored, configured zoom, percent sent, stored after]
    [{ htmlZoom: "120%" }, 100, [120], "120%"],
    [{ htmlZoom: "120%" }, 150, [120], "120%"],
    [{}, 150, [150], "150%"],
    // The zoom of the site shown before does not carry over, nor is the actual size stored.
    [{}, 100, [100], undefined],
    [{}, undefined, [100], undefined],
    [{ htmlZoom: "abc" }, 100, [100], "100%"]
  ];
  for (const [storage, zoom, sent, after] of cases) {
    const env = keysPage({ storage, config: Object.assign({ zoom }, LOCAL_CONFIG), keepOpeningCalls: true });
    assert.deepEqual(env.commands("set_zoom").map((c) => c.args.percent), sent, JSON.stringify([storage, zoom]));
    assert.equal(env.storage.get("htmlZoom"), after, JSON.stringify([storage, zoom]));
  }
  // A page without storage still zooms.
  const env = keysPage({ storage: false, config: Object.assign({ zoom: 80 }, LOCAL_CONFIG), keepOpeningCalls: true });
  env.run("zoomIn()");
  assert.deepEqual(env.commands("set_zoom").map((c) => c.args.percent), [80, 110]);
  assert.deepEqual(env.listenerErrors, []);
});

function pasteEvent(env, target, text) {
  return env.fire(target, "paste", { clipboardData: { getData: (type) => (type === "text/plain" ? text : "<b>rich</b>") } });
}

test("Paste and Match Style inserts the clipboard's plain text for 100 ms", () => {
  const env = keysPage({});
  const area = env.element("textarea");
  area.focus();
  env.run("triggerPasteAsPlainText()");
  assert.deepEqual(env.executed, [["paste"]]);
  const event = pasteEvent(env, area, "plain words");
  assert.equal(event.defaultPrevented, true);
  assert.deepEqual(env.executed.slice(1), [["insertText", "plain words"]]);

  // An empty clipboard inserts nothing; once the 100 ms are over the engine pastes by itself.
  pasteEvent(env, area, "");
  env.advance(100);
  const later = pasteEvent(env, area, "later");
  assert.equal(later.defaultPrevented, false);
  assert.equal(env.executed.length, 2);
});

test("only text fields and editable content that can change accept a pasted fallback", async () => {
  const cases = [
    // [tag, properties, accepts]
    ["input", {}, true],
    ["input", { type: "text" }, true],
    ["input", { type: "search" }, true],
    ["input", { type: "email" }, true],
    ["input", { type: "password" }, true],
    ["input", { type: "url" }, true],
    ["input", { type: "number" }, true],
    ["input", { type: "Checkbox" }, false],
    ["input", { type: "button" }, false],
    ["input", { type: "color" }, false],
    ["input", { type: "file" }, false],
    ["input", { type: "hidden" }, false],
    ["input", { type: "image" }, false],
    ["input", { type: "radio" }, false],
    ["input", { type: "range" }, false],
    ["input", { type: "reset" }, false],
    ["input", { type: "submit" }, false],
    ["input", { disabled: true }, false],
    ["input", { readOnly: true }, false],
    ["textarea", {}, true],
    ["textarea", { readOnly: true }, false],
    ["textarea", { disabled: true }, false],
    ["div", { isContentEditable: true }, true],
    ["div", {}, false]
  ];
  for (const [tag, properties, accepts] of cases) {
    const env = keysPage({});
    env.clipboardText = "from the clipboard";
    const element = Object.assign(env.element(tag), properties);
    element.focus();
    const { down } = press(env, "v", { ctrlKey: true });
    await flush();
    const label = tag + " " + JSON.stringify(properties);
    assert.equal(down.defaultPrevented, false, label + ": the engine's own paste must run");
    assert.deepEqual(env.executed, accepts ? [["insertText", "from the clipboard"]] : [], label);
  }
});

test("the paste fallback pastes once: never after a real paste, a focus change or 5 s", async () => {
  const setUp = () => {
    const env = keysPage({});
    env.clipboardText = "text";
    const area = env.element("textarea");
    area.focus();
    return { env, area };
  };
  {
    const { env, area } = setUp();
    key(env, "keydown", "v", { ctrlKey: true });
    pasteEvent(env, area, "text");
    key(env, "keyup", "v", { ctrlKey: true });
    await flush();
    assert.deepEqual(env.executed, [], "the engine pasted already");
  }
  {
    const { env } = setUp();
    key(env, "keydown", "v", { ctrlKey: true });
    env.element("input").focus();
    key(env, "keyup", "v", { ctrlKey: true });
    await flush();
    assert.deepEqual(env.executed, [], "focus moved");
  }
  {
    const { env } = setUp();
    key(env, "keydown", "v", { ctrlKey: true });
    env.advance(4000);
    // A held key keeps the fallback fresh.
    key(env, "keydown", "v", { ctrlKey: true, repeat: true });
    env.advance(4000);
    key(env, "keyup", "v", { ctrlKey: true });
    await flush();
    assert.deepEqual(env.executed, [["insertText", "text"]]);
  }
  {
    const { env } = setUp();
    key(env, "keydown", "v", { ctrlKey: true });
    env.advance(5001);
    key(env, "keyup", "v", { ctrlKey: true });
    await flush();
    assert.deepEqual(env.executed, [], "too late");
  }
  {
    // Without the editing command, the text replaces the selection and the field hears of it.
    const { env, area } = setUp();
    env.execCommandResult = false;
    area.value = "abcdef";
    area.selectionStart = 2;
    area.selectionEnd = 4;
    area.setRangeText = function (text, start, end) {
      this.value = this.value.slice(0, start) + text + this.value.slice(end);
    };
    const inputs = [];
    area.addEventListener("input", (event) => inputs.push(event.bubbles));
    press(env, "v", { ctrlKey: true });
    await flush();
    assert.equal(area.value, "abtextef");
    assert.deepEqual(inputs, [true]);
  }
});

test("Control+C, X and A work in fields and on selected text, and leave other keys alone", () => {
  const cases = [
    // [focused element, selected text, key, consumed, editing commands]
    ["input", "", "c", true, [["copy"]]],
    ["body", "some words", "c", true, [["copy"]]],
    ["body", "", "c", false, []],
    ["textarea", "", "x", true, [["cut"]]],
    ["body", "some words", "x", false, []],
    ["editable", "", "a", true, []],
    ["body", "", "a", false, []]
  ];
  for (const [focus, selection, name, consumed, commands] of cases) {
    const env = keysPage({});
    env.selectionText = selection;
    let target = env.window.document.body;
    if (focus === "editable") {
      target = Object.assign(env.element("div"), { isContentEditable: true });
    } else if (focus !== "body") {
      target = env.element(focus);
    }
    target.focus();
    const { down } = press(env, name, { ctrlKey: true });
    const label = [focus, selection, name].join(" ");
    assert.equal(down.defaultPrevented, consumed, label);
    assert.equal(down.stoppedImmediately, consumed, label);
    assert.deepEqual(env.executed, commands, label);
    if (focus === "editable") {
      assert.equal(env.selectedRanges.length, 1, label);
      assert.equal(env.selectedRanges[0].node, target, label);
    }
  }

  // Untrusted keys, other modifiers and a Mac are left alone.
  for (const [options, init] of [[{}, { isTrusted: false }], [{}, { shiftKey: true }], [{ platform: "MacIntel" }, {}]]) {
    const env = keysPage(options);
    env.element("input").focus();
    const event = key(env, "keydown", "c", Object.assign({ ctrlKey: true }, init));
    assert.equal(event.defaultPrevented, false, JSON.stringify([options, init]));
    assert.deepEqual(env.executed, []);
  }
});

test("an input method's Enter stops at the document but keeps its default", () => {
  const env = keysPage({});
  const seen = [];
  env.window.document.body.addEventListener("keydown", (event) => seen.push(event.key));
  for (const [name, keyCode] of [["Enter", 229], ["Process", 0], ["Enter", 13]]) {
    const event = key(env, "keydown", name, { keyCode });
    assert.equal(event.defaultPrevented, false, name);
  }
  assert.deepEqual(seen, ["Enter"]);
});

test("the drag strip exists only with an immersive header and drags on a plain primary press", async () => {
  const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  const cases = [
    [{ hide_window_decorations: true }, undefined, true],
    [{}, undefined, false],
    [{ hide_title_bar: true }, undefined, false],
    [{ hide_title_bar: true }, MAC, true]
  ];
  for (const [config, userAgent, strip] of cases) {
    const env = keysPage({ config: Object.assign({}, LOCAL_CONFIG, config), userAgent });
    assert.equal(!!env.window.document.getElementById("trov-top-dom"), strip, JSON.stringify(config) + userAgent);
  }

  const env = keysPage({ config: Object.assign({ hide_window_decorations: true }, LOCAL_CONFIG), answers: { "plugin:window|is_fullscreen": true } });
  const strip = env.window.document.getElementById("trov-top-dom");
  const presses = [
    [{ buttons: 1, detail: 1 }, true],
    [{ buttons: 1, detail: 2 }, false],
    [{ buttons: 3, detail: 1 }, false],
    [{ buttons: 2, detail: 1 }, false]
  ];
  for (const [init, drags] of presses) {
    env.calls.length = 0;
    const event = env.fire(strip, "mousedown", init);
    assert.equal(event.defaultPrevented, true, JSON.stringify(init));
    assert.deepEqual(env.calls.map((c) => c.command), drags ? ["plugin:window|start_dragging"] : [], JSON.stringify(init));
  }
  env.calls.length = 0;
  env.fire(strip, "dblclick", {});
  await flush();
  await flush();
  assert.deepEqual(env.calls.map((c) => [c.command, c.args.value]),
    [["plugin:window|is_fullscreen", undefined], ["plugin:window|set_fullscreen", false]]);
});

test("on a Mac the top page's window.close waits 150 ms and closes once", () => {
  const cases = [
    // [platform, closes at once, closes after 150 ms]
    ["MacIntel", 0, 1],
    ["Linux x86_64", 2, 2]
  ];
  for (const [platform, atOnce, later] of cases) {
    const env = createPage({ platform, config: LOCAL_CONFIG });
    let closes = 0;
    env.window.close = () => closes++;
    env.load(["popup_rules", "native_handle", "page_keys"]);
    env.run("window.close(); window.close();");
    assert.equal(closes, atOnce, platform);
    env.advance(149);
    assert.equal(closes, atOnce, platform);
    env.advance(1);
    assert.equal(closes, later, platform);
    env.advance(1000);
    assert.equal(closes, later, platform);
  }
});
