"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, flush, plain } = require("./harness.js");

function themePage(setup, options) {
  const env = createPage(options).load(["native_handle", "theme_watcher"]);
  if (setup) {
    setup(env.window.document);
  }
  env.domReady();
  return env;
}

function modes(env) {
  return env.commands("update_theme_mode").map((call) => call.args.mode);
}

test("the page's explicit theme is reported half a second after it is ready", () => {
  const cases = [
    [(doc) => doc.documentElement.classList.add("dark"), ["dark"]],
    [(doc) => doc.body.setAttribute("data-theme", "dark"), ["dark"]],
    [(doc) => { doc.documentElement.style.colorScheme = "dark"; }, ["dark"]],
    [(doc) => doc.body.classList.add("light"), ["light"]],
    [(doc) => doc.documentElement.setAttribute("data-theme", "light"), ["light"]],
    [(doc) => { doc.documentElement.classList.add("light"); doc.body.classList.add("dark"); }, ["dark"]],
    [(doc) => doc.body.classList.add("darkish"), []],
    [null, []]
  ];
  for (const [setup, expected] of cases) {
    const env = themePage(setup);
    env.advance(499);
    assert.deepEqual(modes(env), []);
    env.advance(1);
    assert.deepEqual(modes(env), expected, String(setup));
  }
});

test("attribute changes are reported once after 200 ms of quiet", () => {
  const env = themePage(null);
  env.advance(500);
  const root = env.window.document.documentElement;
  root.classList.add("dark");
  env.advance(100);
  root.setAttribute("data-theme", "dark");
  env.advance(199);
  assert.deepEqual(modes(env), []);
  env.advance(1);
  assert.deepEqual(modes(env), ["dark"]);
  env.window.document.body.setAttribute("id", "other");
  env.advance(1000);
  assert.deepEqual(modes(env), ["dark"], "unwatched attributes are ignored");
});

test("a change of the system preference is reported at once", () => {
  const env = themePage((doc) => doc.body.classList.add("light"));
  env.advance(500);
  env.setMedia("(prefers-color-scheme: dark)", true);
  assert.deepEqual(modes(env), ["light", "light"]);
});

function titlePage(build, options) {
  const env = createPage(Object.assign({ config: { transparent_title_bar: true } }, options))
    .load(["native_handle", "theme_watcher"]);
  const points = build ? build(env) : {};
  env.elementAt = (x) => points[x] || env.window.document.body;
  env.load("title_bar_color");
  env.domReady();
  return env;
}

function colors(env) {
  return plain(env.commands("set_title_bar_color").map((call) => call.args));
}

function strip(env, colorsByPoint) {
  const points = {};
  Object.entries(colorsByPoint).forEach(([x, color]) => {
    const element = env.element("div");
    if (color) {
      element.style.backgroundColor = color;
    }
    points[x] = element;
  });
  return points;
}

test("the title bar takes the colour most of the top edge shows", () => {
  const cases = [
    [{ 250: "white", 500: "blue", 750: "white" }, { red: 255, green: 255, blue: 255 }],
    [{ 250: "red", 500: "blue", 750: "white" }, { red: 0, green: 0, blue: 255 }],
    [{ 250: "red", 500: "blue", 750: "blue" }, { red: 0, green: 0, blue: 255 }],
    [{ 250: "rgba(0, 0, 0, 0)", 500: "#123", 750: "rgba(1, 2, 3, 0.2)" }, { red: 17, green: 34, blue: 51 }]
  ];
  for (const [strips, expected] of cases) {
    const env = titlePage((e) => strip(e, strips));
    assert.deepEqual(colors(env), [expected], JSON.stringify(strips));
  }
});

test("a transparent element takes the colour of its nearest painted ancestor", () => {
  const env = titlePage((e) => {
    const header = e.element("header");
    header.style.backgroundColor = "#102030";
    const inner = e.element("span", {}, header);
    return { 250: inner, 500: inner, 750: inner };
  });
  assert.deepEqual(colors(env), [{ red: 16, green: 32, blue: 48 }]);
});

test("a transparent top falls back to the page's theme-color", () => {
  const env = titlePage((e) => {
    e.element("meta", { name: "theme-color", content: "#ffffff", media: "(prefers-color-scheme: dark)" }, e.window.document.head);
    e.element("meta", { name: "theme-color", content: "not a colour" }, e.window.document.head);
    e.element("meta", { name: "theme-color", content: "#112233" }, e.window.document.head);
    return {};
  });
  assert.deepEqual(colors(env), [{ red: 17, green: 34, blue: 51 }]);
});

test("the same colour is not sent twice, a change is sent after the page settles", () => {
  const env = titlePage((e) => strip(e, { 250: "white", 500: "white", 750: "white" }));
  env.advance(5000);
  assert.equal(colors(env).length, 1);
  const body = env.window.document.body;
  env.elementAt = () => {
    const element = env.element("div");
    element.style.backgroundColor = "black";
    return element;
  };
  body.setAttribute("class", "night");
  env.advance(149);
  assert.equal(colors(env).length, 1);
  env.advance(1);
  assert.deepEqual(colors(env).at(-1), { red: 0, green: 0, blue: 0 });
});

test("a refused colour warns once and is not retried for the same colour", async () => {
  const env = titlePage((e) => strip(e, { 250: "white", 500: "white", 750: "white" }),
    { answers: { set_title_bar_color: { reject: "Failed to set the title bar color: x" } } });
  await flush();
  env.advance(3000);
  await flush();
  assert.equal(env.logs.warn.length, 1);
  assert.equal(env.logs.warn[0][0], "[Trov] Failed to color the title bar:");
  assert.equal(colors(env).length, 1);
});
