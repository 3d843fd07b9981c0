"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage, flush, PIECES, plain } = require("./harness.js");

const SITE = "https://app.example.com/";

function page(options) {
  const opts = Object.assign({ url: SITE + "home", config: { url: SITE, url_type: "web" } }, options);
  const env = createPage(opts);
  env.load(PIECES);
  env.domReady();
  return env;
}

function link(env, attributes) {
  const anchor = env.element("a", attributes);
  return env.element("span", {}, anchor);
}

function shellOpens(env) {
  return env.commands("plugin:shell|open").map((call) => call.args.path);
}

test("link clicks go where the link policy says", async () => {
  const cases = [
    // [attributes, config changes, expected: prevented, shell opens, downloads, navigations]
    [{ href: "https://cdn.other.org/photo.jpg" }, {}, false, [], [], []],
    [{ href: "https://other.org/page" }, {}, true, ["https://other.org/page"], [], []],
    [{ href: "https://other.org/page" }, { force_internal_navigation: true }, false, [], [], []],
    [{ href: "/inside" }, {}, false, [], [], []],
    [{ href: "https://docs.example.com/x" }, {}, false, [], [], []],
    [{ href: "/files/report.pdf" }, {}, true, [], ["report.pdf"], []],
    [{ href: "https://other.org/download/latest" }, {}, true, [], ["latest"], []],
    [{ href: "/files/?attachment" }, {}, true, [], ["download"], []],
    [{ href: "/assets/app.js" }, {}, false, [], [], []],
    [{ href: "/export?download=1" }, {}, true, [], ["export"], []],
    [{ href: "/video.mp4?download=1" }, {}, false, [], [], []],
    [{ href: "/any", download: "named.bin" }, {}, true, [], ["named.bin"], []],
    [{ href: "data:text/plain,hello", download: "x.txt" }, {}, false, [], [], []],
    [{ href: "#top" }, {}, false, [], [], []],
    [{ href: "javascript:void(0)" }, {}, false, [], [], []],
    [{ href: "https://other.org/page", target: "_blank" }, {}, true, ["https://other.org/page"], [], []],
    [{ href: "https://other.org/page", target: "_blank" }, { force_internal_navigation: true }, true, [], [], ["https://other.org/page"]],
    [{ href: "https://other.org/page", target: "frameName" }, {}, false, [], [], []],
    [{ href: "https://accounts.google.com/o/oauth2/auth" }, {}, true, [], [], ["https://accounts.google.com/o/oauth2/auth"]],
    [{ href: "mailto:help@other.org" }, {}, true, ["mailto:help@other.org"], [], []]
  ];
  for (const [attributes, config, prevented, opens, downloads, navigations] of cases) {
    const env = page({ config: Object.assign({ url: SITE, url_type: "web" }, config) });
    const event = env.click(link(env, attributes));
    await flush();
    const label = JSON.stringify([attributes, config]);
    assert.equal(event.defaultPrevented, prevented, label);
    assert.deepEqual(shellOpens(env), opens, label);
    assert.deepEqual(env.commands("download_file").map((call) => call.args.params.filename), downloads, label);
    assert.deepEqual(env.navigations, navigations, label);
    assert.deepEqual(env.listenerErrors, [], label);
  }
});

test("a download link hands the native side the address, name, language, agent and page", async () => {
  const env = page({ language: "de-DE" });
  env.click(link(env, { href: "/files/report.pdf" }));
  await flush();
  assert.deepEqual(plain(env.commands("download_file")[0].args), {
    params: {
      url: SITE + "files/report.pdf",
      filename: "report.pdf",
      language: "de-DE",
      user_agent: env.window.navigator.userAgent,
      page_url: SITE + "home"
    }
  });
});

test("without the download permission the web view downloads the file itself", async () => {
  for (const refusal of ["Command download_file not allowed by ACL", "download_file not allowed on this page"]) {
    const env = page({ answers: { download_file: { reject: refusal } } });
    env.click(link(env, { href: "/files/report.pdf" }));
    await flush();
    const hidden = env.elementClicks.filter((entry) => entry.download !== null);
    assert.deepEqual(hidden.map((entry) => [entry.href, entry.download]), [[SITE + "files/report.pdf", "report.pdf"]]);
    assert.equal(hidden[0].element.parentNode, null, "the hidden link is removed again");
    assert.deepEqual(env.commands("plugin:shell|open"), []);
  }
});

test("a failed download is reported as a notification in the page's language", async () => {
  const env = page({ language: "zh-CN", answers: { download_file: { reject: "Download failed with HTTP 404" } } });
  env.click(link(env, { href: "/files/report.pdf" }));
  await flush();
  assert.equal(env.logs.error[0][0], "Failed to download file:");
  const [notice] = env.commands("send_notification");
  assert.equal(notice.args.params.title, "\u4e0b\u8f7d\u9519\u8bef");
  assert.equal(notice.args.params.body, "\u4e0b\u8f7d\u5931\u8d25: report.pdf");
});

test("a failed download goes to the console when notifications are not granted", async () => {
  const env = page({ answers: { download_file: { reject: "Network error" } } });
  env.window.Notification.permission = "denied";
  env.click(link(env, { href: "/files/report.pdf" }));
  await flush();
  assert.deepEqual(env.commands("send_notification"), []);
  assert.deepEqual(env.logs.error.map((entry) => entry[0]), ["Failed to download file:", "Download Error: Download failed: report.pdf"]);
});

test("trovNativeDownloads leaves same-origin and blob downloads to the web view", async () => {
  const env = page();
  env.window.trovNativeDownloads = true;
  env.window.downloadFile(SITE + "a.zip", "a.zip");
  env.window.downloadFile("blob:" + SITE + "1234", "b.bin");
  env.window.downloadFile("https://other.org/c.zip", "c.zip");
  await flush();
  assert.deepEqual(env.elementClicks.map((entry) => entry.download), ["a.zip", "b.bin"]);
  assert.deepEqual(env.commands("download_file").map((call) => call.args.params.url), ["https://other.org/c.zip"]);
});

test("a new-tab link to the app stays in the window, or opens a popup window with new_window", async () => {
  const stay = page();
  const anchorStay = stay.element("a", { href: "/next", target: "_blank" });
  const event = stay.click(anchorStay);
  assert.equal(event.defaultPrevented, false);
  assert.equal(anchorStay.getAttribute("target"), "_self");
  assert.deepEqual(stay.opened, []);

  const popup = page({ config: { url: SITE, url_type: "web", new_window: true } });
  const anchorPopup = popup.element("a", { href: "/next", target: "_blank" });
  const popupEvent = popup.click(anchorPopup);
  assert.equal(popupEvent.defaultPrevented, true);
  assert.deepEqual(plain(popup.opened), [{ url: SITE + "next", name: "_blank" }]);
  popup.advance(0);
  assert.equal(anchorPopup.getAttribute("target"), "_blank", "the target is restored");

  const cancelled = page({ config: { url: SITE, url_type: "web", new_window: true } });
  const anchorCancelled = cancelled.element("a", { href: "/next", target: "_blank" });
  anchorCancelled.addEventListener("click", (e) => e.preventDefault());
  cancelled.click(anchorCancelled);
  assert.deepEqual(cancelled.opened, [], "the page's own handling wins");
});

test("a new-tab link without an address is routed by the address it has after the page's handler", async () => {
  const env = page();
  const anchor = env.element("a", { target: "_blank" });
  anchor.addEventListener("click", () => anchor.setAttribute("href", "https://other.org/late"));
  const event = env.click(anchor);
  await flush();
  assert.equal(event.defaultPrevented, true);
  assert.deepEqual(shellOpens(env), ["https://other.org/late"]);
  env.advance(0);
  assert.equal(anchor.getAttribute("target"), "_blank");
});

test("_new links to other sites open outside without stopping the page's handlers", async () => {
  const env = page();
  const anchor = env.element("a", { href: "https://other.org/", target: "_new" });
  let pageSaw = false;
  anchor.addEventListener("click", () => { pageSaw = true; });
  const event = env.click(anchor);
  await flush();
  assert.equal(event.defaultPrevented, true);
  assert.equal(pageSaw, true);
  assert.deepEqual(shellOpens(env), ["https://other.org/"]);
});

test("Control-click and middle click open even the app's own links in the system browser", async () => {
  const env = page();
  const own = env.element("a", { href: "/next" });
  let pageSaw = false;
  own.addEventListener("click", () => { pageSaw = true; });
  const event = env.click(own, { ctrlKey: true });
  env.fire(own, "auxclick", { button: 1 });
  env.fire(own, "auxclick", { button: 2 });
  env.click(env.element("a", { href: "mailto:a@b.org" }), { ctrlKey: true });
  await flush();
  assert.equal(event.defaultPrevented, true);
  assert.equal(pageSaw, false);
  assert.deepEqual(shellOpens(env), [SITE + "next", SITE + "next", "mailto:a@b.org"]);

  const mac = page({ platform: "MacIntel" });
  mac.click(mac.element("a", { href: "/next" }), { metaKey: true });
  mac.click(mac.element("a", { href: "/other" }), { ctrlKey: true });
  await flush();
  assert.deepEqual(shellOpens(mac), [SITE + "next"]);
});

test("window.open of the main page", async () => {
  const env = page();
  const win = env.window;
  assert.equal(win.open("https://other.org/x"), null);
  await flush();
  assert.deepEqual(shellOpens(env), ["https://other.org/x"]);

  assert.equal(win.open("about:blank"), env.openResult);
  assert.equal(win.open(), env.openResult);
  assert.equal(win.open("about:blank#frag", "w"), env.openResult);
  assert.deepEqual(env.opened.map((entry) => entry.url), ["about:blank", "about:blank", "about:blank#frag"]);

  assert.equal(win.open("#part"), win);
  assert.equal(win.open("/inside?q=1"), win);
  assert.deepEqual(env.navigations, [SITE + "home#part", SITE + "inside?q=1"]);

  assert.equal(win.open("javascript:void(0)"), env.openResult);
  assert.equal(env.opened.length, 4);

  assert.equal(win.open(new URL("https://other.org/object")), null, "a URL object is read as its address");
  await flush();
  assert.deepEqual(shellOpens(env), ["https://other.org/x", "https://other.org/object"]);
  assert.deepEqual(env.navigations, [SITE + "home#part", SITE + "inside?q=1"]);
});

test("window.open keeps the app's own addresses in popups with new_window, and honours forced navigation", () => {
  const popups = page({ config: { url: SITE, url_type: "web", new_window: true } });
  assert.equal(popups.window.open("/inside"), popups.openResult);
  assert.deepEqual(popups.opened.map((entry) => entry.url), [SITE + "inside"]);

  const forced = page({ config: { url: SITE, url_type: "web", force_internal_navigation: true } });
  assert.equal(forced.window.open("https://other.org/", "x"), forced.openResult);
  assert.deepEqual(forced.opened.map((entry) => entry.url), ["https://other.org/"]);
});

test("sign-in popups navigate the window on Linux and open as popups where the platform has them", () => {
  const linux = page();
  assert.equal(linux.window.open("https://accounts.google.com/o/oauth2/auth", "", "width=500,height=600"), linux.window);
  assert.deepEqual(linux.navigations, ["https://accounts.google.com/o/oauth2/auth"]);
  assert.deepEqual(linux.opened, []);

  const mac = page({ platform: "MacIntel" });
  assert.equal(mac.window.open("https://accounts.google.com/o/oauth2/auth", "", "width=500,height=600"), mac.openResult);
  assert.deepEqual(mac.navigations, []);

  const own = page({ platform: "MacIntel" });
  assert.equal(own.window.open("/inside", "", "width=500,height=600"), own.openResult);
  assert.deepEqual(own.opened.map((entry) => entry.url), [SITE + "inside"], "the app's own site opens as a popup too");

  const apple = page();
  assert.equal(apple.window.open("https://third.org/start", "AppleAuthentication"), apple.openResult);
  assert.deepEqual(apple.opened.map((entry) => entry.name), ["AppleAuthentication"]);
});

test("getFilenameFromUrl decodes safe names and invents image names", () => {
  const env = page();
  const name = env.window.getFilenameFromUrl;
  const cases = [
    ["https://a.org/files/report.pdf?x=1", /^report\.pdf$/],
    ["https://a.org/files/annual%20report.pdf", /^annual report\.pdf$/],
    ["https://a.org/files/a%2Fb.pdf", /^a%2Fb\.pdf$/],
    ["https://a.org/files/a%3A.pdf", /^a%3A\.pdf$/],
    ["https://a.org/files/%E2%80%AEfdp.exe", /^%E2%80%AEfdp\.exe$/],
    ["https://a.org/files/bad%E0%A4%A.txt", /^bad%E0%A4%A\.txt$/],
    ["https://a.org/files/", /^image-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.png$/],
    ["https://a.org/photo-jpeg/raw", /^image-.*\.jpg$/],
    ["https://a.org/img/webp/123", /^image-.*\.webp$/],
    ["data:image/svg+xml;base64,PHN2Zz4=", /^image-.*\.svg$/],
    ["data:image/jpeg;base64,AAAA", /^image-.*\.jpg$/],
    ["http://[bad", /^image-.*\.png$/]
  ];
  for (const [url, pattern] of cases) {
    assert.match(name(url), pattern, url);
  }
});

function frameSource(env) {
  const child = { frames: [] };
  env.window.frames = [child];
  return child;
}

test("links from the page's own frames open outside when a user action started them", async () => {
  const env = page();
  const child = frameSource(env);
  const message = (url, source) => env.fire(env.window, "message", { data: { type: "trov:frame-external-link", url }, source });
  message("https://news.org/a", child);
  message("https://news.org/b", { frames: [] });
  message(SITE + "own", child);
  message("https://accounts.google.com/", child);
  message("javascript:alert(1)", child);
  message("file:///etc/passwd", child);
  await flush();
  assert.deepEqual(shellOpens(env), ["https://news.org/a"]);

  env.window.navigator.userActivation.isActive = false;
  message("https://news.org/spam", child);
  await flush();
  assert.deepEqual(shellOpens(env), ["https://news.org/a"]);
  assert.equal(env.logs.warn.at(-1)[0], "[Trov] Ignored a frame link that no user action started:");
});

test("links from frames before the page is ready wait for it, and are dropped when the page goes", async () => {
  const env = createPage({ url: SITE + "home", config: { url: SITE, url_type: "web" } });
  env.load(PIECES);
  const grandchild = { frames: [] };
  env.window.frames = [{ frames: [grandchild] }];
  env.fire(env.window, "message", { data: { type: "trov:frame-external-link", url: "https://news.org/early" }, source: grandchild });
  await flush();
  assert.deepEqual(shellOpens(env), []);
  env.domReady();
  await flush();
  assert.deepEqual(shellOpens(env), ["https://news.org/early"]);

  const gone = createPage({ url: SITE + "home", config: { url: SITE, url_type: "web" } });
  gone.load(PIECES);
  const child = frameSource(gone);
  gone.fire(gone.window, "message", { data: { type: "trov:frame-external-link", url: "https://news.org/x" }, source: child });
  gone.fire(gone.window, "pagehide", {});
  gone.domReady();
  await flush();
  assert.deepEqual(shellOpens(gone), []);
});

test("special addresses are never handed to the system browser", async () => {
  const env = page();
  env.window.handleExternalLink("blob:https://app.example.com/123");
  env.window.handleExternalLink("data:text/html,<b>x</b>");
  await flush();
  assert.deepEqual(shellOpens(env), []);
  assert.equal(env.logs.warn.length, 2);
  assert.equal(env.logs.warn[0][0], "Cannot open special URL with shell:");
});

function rightClick(env, target) {
  return env.fire(target, "contextmenu", { clientX: 980, clientY: 790 });
}

function menuLabels(env) {
  const menu = env.window.document.getElementById("trov-context-menu");
  return menu ? menu.children.map((item) => item.textContent) : null;
}

test("the context menu appears on media and links only", async () => {
  const env = page();
  const text = env.element("p");
  assert.equal(rightClick(env, text).defaultPrevented, false);
  assert.equal(menuLabels(env), null);

  const zip = link(env, { href: "/files/pack.zip" });
  assert.equal(rightClick(env, zip).defaultPrevented, true);
  assert.deepEqual(menuLabels(env), ["Download File", "Copy Address", "Open in Browser"]);

  rightClick(env, link(env, { href: "/page" }));
  assert.deepEqual(menuLabels(env), ["Copy Address", "Open in Browser"]);

  rightClick(env, env.element("img", { src: "/pic.png" }));
  assert.deepEqual(menuLabels(env), ["Download Image", "Copy Address", "Open in Browser"]);

  rightClick(env, env.element("video", { src: "/clip.mp4" }));
  assert.deepEqual(menuLabels(env), ["Download Video", "Copy Address", "Open in Browser"]);

  const banner = env.element("div");
  banner.style.backgroundImage = 'url("/hero.webp")';
  rightClick(env, env.element("span", {}, banner));
  assert.deepEqual(menuLabels(env), ["Download Image", "Copy Address", "Open in Browser"]);
  assert.equal(env.window.document.querySelectorAll("#trov-context-menu").length, 1, "one menu at a time");
});

test("the engine's menu shows on the elements where extensions have items", () => {
  const env = page();
  env.window.__trovNativeMenuFor = ["link", "image"];
  assert.equal(rightClick(env, link(env, { href: "/page" })).defaultPrevented, false);
  assert.equal(rightClick(env, env.element("img", { src: "/pic.png" })).defaultPrevented, false);
  assert.equal(menuLabels(env), null);
  // No extension item is for videos, and the engine knows no image in a style.
  rightClick(env, env.element("video", { src: "/clip.mp4" }));
  assert.deepEqual(menuLabels(env), ["Download Video", "Copy Address", "Open in Browser"]);
  const banner = env.element("div");
  banner.style.backgroundImage = 'url("/hero.webp")';
  assert.equal(rightClick(env, banner).defaultPrevented, true);
  assert.deepEqual(menuLabels(env), ["Download Image", "Copy Address", "Open in Browser"]);
});

test("context menu items run their actions and close the menu", async () => {
  const env = page({ language: "zh-TW" });
  rightClick(env, env.element("img", { src: "/pics/cat.png" }));
  const menu = env.window.document.getElementById("trov-context-menu");
  assert.deepEqual(menuLabels(env), ["\u4e0b\u8f7d\u56fe\u7247", "\u590d\u5236\u5730\u5740", "\u6d4f\u89c8\u5668\u6253\u5f00"]);
  assert.equal(menu.style.left, (980 - 100) + "px", "moved left to stay inside the window");
  assert.equal(menu.style.top, (790 - 50) + "px", "moved up to stay inside the window");
  env.click(menu.children[0]);
  await flush();
  assert.equal(menuLabels(env), null);
  assert.deepEqual(plain(env.commands("download_file").map((call) => [call.args.params.url, call.args.params.filename])),
    [[SITE + "pics/cat.png", "cat.png"]]);

  rightClick(env, env.element("img", { src: "/pics/cat.png" }));
  env.click(env.window.document.getElementById("trov-context-menu").children[1]);
  rightClick(env, env.element("img", { src: "/pics/cat.png" }));
  env.click(env.window.document.getElementById("trov-context-menu").children[2]);
  await flush();
  assert.deepEqual(env.clipboard, [SITE + "pics/cat.png"]);
  assert.deepEqual(shellOpens(env), [SITE + "pics/cat.png"]);

  rightClick(env, env.element("img", { src: "data:image/png;base64,AAAA" }));
  env.click(env.window.document.getElementById("trov-context-menu").children[0]);
  assert.equal(env.elementClicks.at(-1).download.endsWith(".png"), true, "data images download through the web view");
});

test("a click elsewhere or Escape hides the context menu", () => {
  const env = page();
  rightClick(env, link(env, { href: "/page" }));
  env.click(env.element("p"));
  assert.equal(menuLabels(env), null);
  rightClick(env, link(env, { href: "/page" }));
  env.fire(env.window.document, "keydown", { key: "Escape" });
  assert.equal(menuLabels(env), null);
});

test("the context menu follows a dark page", () => {
  const env = page();
  env.window.document.documentElement.classList.add("dark");
  rightClick(env, link(env, { href: "/page" }));
  assert.equal(env.window.document.getElementById("trov-context-menu").style.background, "#2d2d2d");
});
