// The find panel: what it searches and skips, its counter, the 1000-match limit, matches whose
// case folding changes the text's length, marks where custom highlights are missing, the page
// changing under an open panel, and its keys.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, plain } = require("./harness.js");

const MAC_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

function findPage(options) {
  const env = createPage(Object.assign({ config: { enable_find: true } }, options));
  env.load(["style_injector", "find_panel"]);
  env.domReady();
  return env;
}

// Appends an element with a text and answers the element: text("p", "words", parent, attributes).
function text(env, tag, content, parent, attributes) {
  const element = env.element(tag, attributes || {}, parent);
  element.appendChild(env.window.document.createTextNode(content));
  return element;
}

function state(env) {
  return plain(env.run("window.trovFind.getState()"));
}

function counter(env) {
  const element = env.window.document.querySelector("span[data-trov-find-counter]");
  return element ? element.textContent : null;
}

function statusText(env) {
  return env.window.document.querySelector("span[data-trov-find-status]").textContent;
}

// The highlighted texts: every match, and the active one.
function highlighted(env) {
  const highlights = env.window.CSS.highlights;
  const texts = (name) => (highlights.has(name) ? Array.from(highlights.get(name).ranges).map((range) => range.toString()) : []);
  return { all: texts("trov-find-match"), active: texts("trov-find-active") };
}

function search(env, query) {
  env.window.__query = query;
  return plain(env.run("window.trovFind.search(window.__query)"));
}

test("text in scripts, styles, fields, editable, hidden and aria-hidden content is never searched", () => {
  const cases = [
    ["p", {}, 1],
    ["span", { "aria-hidden": "false" }, 1],
    ["script", {}, 0],
    ["style", {}, 0],
    ["noscript", {}, 0],
    ["textarea", {}, 0],
    ["option", {}, 0],
    ["div", { contenteditable: "true" }, 0],
    ["div", { hidden: "" }, 0],
    ["div", { "aria-hidden": "true" }, 0]
  ];
  for (const [tag, attributes, count] of cases) {
    const env = findPage({});
    // Nested one level down, so that the test walks up to the skipped element.
    const outer = env.element(tag, attributes);
    text(env, "b", "apple pie", outer);
    assert.equal(search(env, "apple").matchCount, count, tag + " " + JSON.stringify(attributes));
  }

  const select = findPage({});
  text(select, "option", "apple", select.element("select"));
  assert.equal(search(select, "apple").matchCount, 0, "option in a select");

  // A hidden body hides everything, and the panel's own text is never found.
  const hiddenBody = findPage({});
  text(hiddenBody, "p", "apple");
  hiddenBody.window.document.body.setAttribute("aria-hidden", "true");
  assert.equal(search(hiddenBody, "apple").matchCount, 0);

  const own = findPage({});
  text(own, "p", "0/0 and 0/0");
  own.run("window.trovFind.open()");
  assert.equal(search(own, "0/0").matchCount, 2);
});

test("the counter shows the active match, the count, + past 1000, and No results", () => {
  const env = findPage({});
  text(env, "p", "one apple, two apples");
  text(env, "li", "apple", env.element("ul"));
  env.run("window.trovFind.open()");
  const steps = [
    ["open", "0/0", ""],
    ["search:pear", "0/0", "No results"],
    ["search:APPLE", "1/3", ""],
    ["next", "2/3", ""],
    ["next", "3/3", ""],
    ["next", "1/3", ""],
    ["previous", "3/3", ""],
    ["search:", "0/0", ""]
  ];
  for (const [action, shown, message] of steps) {
    if (action.startsWith("search:")) {
      search(env, action.slice(7));
    } else if (action !== "open") {
      env.run("window.trovFind." + action + "()");
    }
    assert.equal(counter(env), shown, action);
    assert.equal(statusText(env), message, action);
  }

  const cases = [
    // [letters, counter, truncated]
    [999, "1/999", false],
    [1000, "1/1000", false],
    [1001, "1/1000+", true],
    [5000, "1/1000+", true]
  ];
  for (const [letters, shown, truncated] of cases) {
    const page = findPage({});
    // Spread over several nodes: the limit holds across them.
    text(page, "p", "a".repeat(letters - 10));
    text(page, "p", "a".repeat(10));
    page.run("window.trovFind.open()");
    const result = search(page, "a");
    assert.equal(counter(page), shown, String(letters));
    assert.equal(result.truncated, truncated, String(letters));
    assert.equal(result.matchCount, Math.min(letters, 1000), String(letters));
  }
});

test("matches ignore case and stay in place when case folding changes the text's length", () => {
  const cases = [
    // [text, query, matched texts]
    ["ab Ab AB aB", "AB", ["ab", "Ab", "AB", "aB"]],
    ["İstanbul is big", "is", ["is"]],
    ["İİ ab İ ab", "ab", ["ab", "ab"]],
    ["İzmir and İzmir", "izmir", []],
    ["İzmir and İzmir", "İzmir", ["İzmir", "İzmir"]],
    ["Ünïcödé ÜNÏCÖDÉ", "ünïcödé", ["Ünïcödé", "ÜNÏCÖDÉ"]],
    ["😀 ab 😀 AB", "ab", ["ab", "AB"]],
    ["aaa", "aa", ["aa"]],
    // A final sigma, in a text that folds letter by letter and in one that folds as a whole.
    ["İ ΟΔΟΣ and οδος", "ΟΔΟΣ", ["ΟΔΟΣ", "οδος"]],
    ["ΟΔΟΣ and οδοσ", "οδος", ["ΟΔΟΣ", "οδοσ"]]
  ];
  for (const [content, query, expected] of cases) {
    const env = findPage({});
    text(env, "p", content);
    const result = search(env, query);
    assert.equal(result.matchCount, expected.length, content + " / " + query);
    assert.deepEqual(highlighted(env).all, expected, content + " / " + query);
    assert.deepEqual(env.listenerErrors, []);
  }
});

test("without custom highlights, matches are marked and the marks go again on close", () => {
  const env = findPage({ highlights: false });
  const paragraph = text(env, "p", "Apple and apple");
  text(env, "p", "no fruit");
  env.run("window.trovFind.open()");
  search(env, "apple");
  const marks = env.window.document.querySelectorAll("mark[data-trov-find]");
  assert.deepEqual(marks.map((mark) => mark.textContent), ["Apple", "apple"]);
  assert.equal(paragraph.textContent, "Apple and apple");
  assert.deepEqual(env.window.document.querySelectorAll("mark[data-trov-find-active]"), [marks[0]]);
  env.run("window.trovFind.next()");
  assert.deepEqual(env.window.document.querySelectorAll("mark[data-trov-find-active]"), [marks[1]]);
  assert.equal(env.scrolledIntoView[env.scrolledIntoView.length - 1].element, marks[1]);

  env.run("window.trovFind.close()");
  assert.equal(env.window.document.querySelectorAll("mark").length, 0);
  assert.equal(paragraph.childNodes.length, 1);
  assert.equal(paragraph.textContent, "Apple and apple");
});

test("typing searches 120 ms after the last key; Enter, Shift+Enter and Escape step and close", () => {
  const env = findPage({});
  text(env, "p", "kiwi kiwi kiwi");
  env.run("window.trovFind.open()");
  env.advance(16);
  const input = env.window.document.querySelector("input");
  assert.equal(env.focusedElement, input);
  assert.equal(env.selectedElement, input);
  for (const partial of ["k", "ki", "kiw"]) {
    input.value = partial;
    env.fire(input, "input", {});
    env.advance(100);
  }
  assert.equal(counter(env), "0/0");
  env.advance(20);
  assert.equal(counter(env), "1/3");

  const pageKeys = [];
  env.window.addEventListener("keydown", (event) => pageKeys.push(event.key));
  for (const [key, shift, shown] of [["Enter", false, "2/3"], ["Enter", true, "1/3"], ["Enter", true, "3/3"]]) {
    const event = env.fire(input, "keydown", { key, shiftKey: shift });
    assert.equal(event.defaultPrevented, true);
    assert.equal(counter(env), shown);
  }
  // Enter right after typing searches the new text and lands on its first match.
  input.value = "kiwi kiwi";
  env.fire(input, "input", {});
  env.fire(input, "keydown", { key: "Enter" });
  assert.equal(counter(env), "1/1");

  env.fire(input, "keydown", { key: "Escape" });
  assert.deepEqual(pageKeys, []);
  assert.equal(state(env).isOpen, false);
  assert.equal(env.window.document.getElementById("trov-find-panel").getAttribute("data-visible"), "false");
  assert.equal(counter(env), "0/0");
  assert.deepEqual(highlighted(env).all, []);

  // Reopening searches the remembered text again.
  const reopened = plain(env.run("window.trovFind.open()"));
  assert.deepEqual(reopened, { enabled: true, isOpen: true, query: "kiwi kiwi", matchCount: 1, activeIndex: 0, truncated: false });
});

test("the page changing under an open panel searches again and keeps the active match", () => {
  const env = findPage({});
  text(env, "p", "plum plum");
  env.run("window.trovFind.open()");
  search(env, "plum");
  env.run("window.trovFind.next()");
  const scrolls = env.scrolledIntoView.length;
  text(env, "p", "plum");
  assert.equal(counter(env), "2/2");
  env.advance(120);
  assert.equal(counter(env), "2/3");
  assert.equal(env.scrolledIntoView.length, scrolls, "the view stays where the user is");
  assert.deepEqual(highlighted(env).active, ["plum"]);

  // The panel's own changes and a closed panel do not search.
  env.run("window.trovFind.close()");
  text(env, "p", "plum");
  env.advance(500);
  assert.equal(state(env).matchCount, 0);
});

test("Control+F, G and Shift+G reach the panel except on a Mac or when the page took them", () => {
  const cases = [
    // [user agent, modifiers, key, action]
    [undefined, { ctrlKey: true }, "f", "open"],
    [undefined, { ctrlKey: true }, "F", "open"],
    [undefined, { ctrlKey: true, shiftKey: true }, "F", ""],
    [undefined, { ctrlKey: true }, "g", "next"],
    [undefined, { ctrlKey: true, shiftKey: true }, "G", "previous"],
    [undefined, { ctrlKey: true, altKey: true }, "f", ""],
    [undefined, { ctrlKey: true, metaKey: true }, "f", ""],
    [undefined, {}, "f", ""],
    [MAC_AGENT, { ctrlKey: true }, "f", ""],
    [MAC_AGENT, { metaKey: true }, "f", ""]
  ];
  for (const [userAgent, modifiers, key, action] of cases) {
    const env = findPage({ userAgent });
    env.window.__event = Object.assign({ key }, modifiers);
    assert.equal(env.run("window.trovFind.getFindShortcutAction(window.__event)"), action, JSON.stringify([userAgent, modifiers, key]));
  }

  const env = findPage({});
  text(env, "p", "fig fig");
  const press = env.fire(env.window.document.body, "keydown", { key: "f", ctrlKey: true });
  assert.equal(press.defaultPrevented, true);
  assert.equal(state(env).isOpen, true);

  const taken = findPage({});
  taken.window.document.body.addEventListener("keydown", (event) => event.preventDefault());
  taken.fire(taken.window.document.body, "keydown", { key: "f", ctrlKey: true });
  assert.equal(state(taken).isOpen, false);
});

test("the panel is built on first use, is labelled, and styles itself once", () => {
  const env = findPage({ blockInlineStyles: true });
  assert.equal(env.window.document.getElementById("trov-find-panel"), null);
  env.run("window.trovFind.open(); window.trovFind.close(); window.trovFind.open()");
  const panel = env.window.document.getElementById("trov-find-panel");
  assert.equal(panel.getAttribute("role"), "search");
  assert.equal(panel.getAttribute("aria-label"), "Find in page");
  assert.equal(panel.hasAttribute("hidden"), false);
  const labels = panel.querySelectorAll("button").map((b) => [b.textContent, b.getAttribute("aria-label")]);
  assert.deepEqual(labels, [["<", "Find Previous"], [">", "Find Next"], ["x", "Close Find"]]);
  const input = panel.querySelector("input");
  assert.equal(input.getAttribute("placeholder"), "Find");
  assert.equal(input.getAttribute("autocomplete"), "off");
  assert.equal(input.getAttribute("spellcheck"), "false");
  const sheets = env.window.document.adoptedStyleSheets;
  assert.equal(sheets.length, 1);
  assert.match(sheets[0].cssText, /::highlight\(trov-find-active\) \{ background-color: rgba\(255, 149, 0, 0.9\); \}/);
  env.run("window.trovFind.close()");
  assert.equal(panel.hasAttribute("hidden"), true);
});
