// A small page for the page-script pieces: a vm context whose global is a fake window with just
// enough DOM (elements, events with capture and bubble phases, timers on a manual clock, the
// window shell's internals) to run the pieces as the engine does at document start.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const PAGE_DIR = path.join(__dirname, "..", "..", "src", "page");

// The order in which the window builder adds the pieces.
const ALL_FRAME_PIECES = ["popup_rules", "sign_in_detection", "subframe_bridge"];
const MAIN_FRAME_PIECES = [
  "native_handle", "style_injector", "find_panel", "toast", "fullscreen_polyfill", "page_links", "page_notifications", "page_keys",
  "page_styles", "theme_watcher", "title_bar_color"
];
const PIECES = ALL_FRAME_PIECES.concat(MAIN_FRAME_PIECES);

function pieceSource(name) {
  return fs.readFileSync(path.join(PAGE_DIR, name + ".js"), "utf8");
}

// ---- events ----

class FakeEvent {
  constructor(type, init) {
    const options = init || {};
    this.type = type;
    this.bubbles = !!options.bubbles;
    this.cancelable = !!options.cancelable;
    this.defaultPrevented = false;
    this.target = null;
    this.currentTarget = null;
    this.eventPhase = 0;
    this.isTrusted = false;
    this.stopped = false;
    this.stoppedImmediately = false;
  }
  preventDefault() {
    if (this.cancelable) {
      this.defaultPrevented = true;
    }
  }
  stopPropagation() {
    this.stopped = true;
  }
  stopImmediatePropagation() {
    this.stopped = true;
    this.stoppedImmediately = true;
  }
}

class FakeEventTarget {
  constructor() {
    Object.defineProperty(this, "_listeners", { value: new Map(), writable: true });
  }
  addEventListener(type, callback, options) {
    if (!callback) {
      return;
    }
    const capture = typeof options === "boolean" ? options : !!(options && options.capture);
    const once = !!(options && typeof options === "object" && options.once);
    const list = this._listeners.get(type) || [];
    if (list.some((entry) => entry.callback === callback && entry.capture === capture)) {
      return;
    }
    list.push({ callback, capture, once });
    this._listeners.set(type, list);
  }
  removeEventListener(type, callback, options) {
    const capture = typeof options === "boolean" ? options : !!(options && options.capture);
    const list = this._listeners.get(type) || [];
    this._listeners.set(type, list.filter((entry) => !(entry.callback === callback && entry.capture === capture)));
  }
  _eventParent() {
    return null;
  }
  _fire(event, phase, capture) {
    const list = (this._listeners.get(event.type) || []).slice();
    event.currentTarget = this;
    event.eventPhase = phase;
    for (const entry of list) {
      if (event.stoppedImmediately) {
        break;
      }
      if (entry.capture !== capture) {
        continue;
      }
      if (entry.once) {
        this.removeEventListener(event.type, entry.callback, entry.capture);
      }
      try {
        if (typeof entry.callback === "function") {
          entry.callback.call(this, event);
        } else {
          entry.callback.handleEvent(event);
        }
      } catch (error) {
        reportListenerError(error);
      }
    }
  }
  dispatchEvent(event) {
    event.target = this;
    const path = [];
    for (let node = this._eventParent(); node; node = node._eventParent()) {
      path.push(node);
    }
    for (let i = path.length - 1; i >= 0 && !event.stopped; i--) {
      path[i]._fire(event, 1, true);
    }
    // At the target, capture listeners run before bubble listeners.
    if (!event.stopped) {
      this._fire(event, 2, true);
      if (!event.stoppedImmediately) {
        this._fire(event, 2, false);
      }
    }
    if (event.bubbles) {
      for (let i = 0; i < path.length && !event.stopped; i++) {
        path[i]._fire(event, 3, false);
      }
    }
    event.currentTarget = null;
    event.eventPhase = 0;
    return !event.defaultPrevented;
  }
}

let currentEnv = null;
function reportListenerError(error) {
  if (currentEnv) {
    currentEnv.listenerErrors.push(error);
  } else {
    throw error;
  }
}

// ---- nodes ----

class FakeNode extends FakeEventTarget {
  constructor(doc, nodeType) {
    super();
    this.ownerDocument = doc;
    this.nodeType = nodeType;
    this.parentNode = null;
    this.childNodes = [];
    this._data = "";
  }
  _mutated(type) {
    const doc = this.ownerDocument;
    if (doc && doc._observers) {
      doc._observers.slice().forEach((observer) => observer._noticeChange(this, type));
    }
  }
  // The text of a text node.
  get data() {
    return this._data;
  }
  set data(value) {
    this._data = String(value);
    this._mutated("characterData");
  }
  splitText(offset) {
    const rest = this.ownerDocument.createTextNode(this._data.slice(offset));
    this.data = this._data.slice(0, offset);
    if (this.parentNode) {
      this.parentNode.insertBefore(rest, this.nextSibling);
    }
    return rest;
  }
  replaceChild(child, old) {
    this.insertBefore(child, old);
    return this.removeChild(old);
  }
  // Joins neighbouring text nodes and drops empty ones, as the DOM does.
  normalize() {
    for (let i = 0; i < this.childNodes.length; i++) {
      const child = this.childNodes[i];
      if (child.nodeType !== 3) {
        child.normalize();
        continue;
      }
      while (this.childNodes[i + 1] && this.childNodes[i + 1].nodeType === 3) {
        child.data += this.childNodes[i + 1].data;
        this.removeChild(this.childNodes[i + 1]);
      }
      if (child.data === "") {
        this.removeChild(child);
        i--;
      }
    }
  }
  _eventParent() {
    if (this.parentNode) {
      return this.parentNode;
    }
    return null;
  }
  get parentElement() {
    return this.parentNode && this.parentNode.nodeType === 1 ? this.parentNode : null;
  }
  get firstChild() {
    return this.childNodes[0] || null;
  }
  get nextSibling() {
    if (!this.parentNode) {
      return null;
    }
    const siblings = this.parentNode.childNodes;
    return siblings[siblings.indexOf(this) + 1] || null;
  }
  get isConnected() {
    let node = this;
    while (node.parentNode) {
      node = node.parentNode;
    }
    return node.nodeType === 9;
  }
  get textContent() {
    if (this.nodeType === 3) {
      return this.data;
    }
    return this.childNodes.map((child) => child.textContent).join("");
  }
  set textContent(value) {
    this.childNodes.forEach((child) => { child.parentNode = null; });
    this.childNodes = [];
    const text = new FakeNode(this.ownerDocument, 3);
    text.data = String(value);
    this.appendChild(text);
  }
  appendChild(child) {
    return this.insertBefore(child, null);
  }
  insertBefore(child, reference) {
    if (child.parentNode) {
      child.parentNode.removeChild(child);
    }
    const index = reference ? this.childNodes.indexOf(reference) : -1;
    if (index < 0) {
      this.childNodes.push(child);
    } else {
      this.childNodes.splice(index, 0, child);
    }
    child.parentNode = this;
    this._mutated("childList");
    return child;
  }
  removeChild(child) {
    const index = this.childNodes.indexOf(child);
    if (index >= 0) {
      this.childNodes.splice(index, 1);
      child.parentNode = null;
      this._mutated("childList");
    }
    return child;
  }
  remove() {
    if (this.parentNode) {
      this.parentNode.removeChild(this);
    }
  }
  contains(node) {
    for (let current = node; current; current = current.parentNode) {
      if (current === this) {
        return true;
      }
    }
    return false;
  }
  get children() {
    return this.childNodes.filter((child) => child.nodeType === 1);
  }
  _descendants() {
    const out = [];
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === 1) {
          out.push(child);
          walk(child);
        }
      }
    };
    walk(this);
    return out;
  }
  querySelectorAll(selector) {
    return this._descendants().filter((element) => element.matches(selector));
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] || null;
  }
}

// Matches the selectors the pieces use: "tag", "#id", ".class" and 'tag[attr="value"]'.
function matchesSimpleSelector(element, selector) {
  return selector.split(",").some((part) => {
    const match = /^\s*([a-zA-Z0-9*-]*)(#[\w-]+)?(\.[\w-]+)?(?:\[([\w-]+)(?:="([^"]*)")?\])?\s*$/.exec(part);
    if (!match) {
      throw new Error("Unsupported selector in the fake DOM: " + part);
    }
    const [, tag, id, cls, attr, value] = match;
    if (tag && tag !== "*" && element.localName !== tag.toLowerCase()) {
      return false;
    }
    if (id && element.getAttribute("id") !== id.slice(1)) {
      return false;
    }
    if (cls && !element.classList.contains(cls.slice(1))) {
      return false;
    }
    if (attr) {
      if (!element.hasAttribute(attr)) {
        return false;
      }
      if (value !== undefined && element.getAttribute(attr) !== value) {
        return false;
      }
    }
    return true;
  });
}

class FakeClassList {
  constructor(element) {
    this.element = element;
  }
  _list() {
    return (this.element.getAttribute("class") || "").split(/\s+/).filter(Boolean);
  }
  contains(name) {
    return this._list().includes(name);
  }
  add(...names) {
    const list = this._list();
    names.forEach((name) => { if (!list.includes(name)) list.push(name); });
    this.element.setAttribute("class", list.join(" "));
  }
  remove(...names) {
    this.element.setAttribute("class", this._list().filter((name) => !names.includes(name)).join(" "));
  }
  toggle(name) {
    if (this.contains(name)) {
      this.remove(name);
      return false;
    }
    this.add(name);
    return true;
  }
}

class FakeElement extends FakeNode {
  constructor(doc, tag) {
    super(doc, 1);
    this.localName = tag.toLowerCase();
    this.tagName = tag.toUpperCase();
    this.attributes = new Map();
    this.style = {};
    this.classList = new FakeClassList(this);
    this.rect = { width: 100, height: 50 };
    // Text fields select their whole text; other elements have no select().
    if (this.localName === "input" || this.localName === "textarea") {
      this.value = "";
      this.select = () => { doc._env.selectedElement = this; };
    }
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  setAttribute(name, value) {
    const old = this.getAttribute(name);
    this.attributes.set(name, String(value));
    this.ownerDocument._attributeChanged(this, name, old);
  }
  hasAttribute(name) {
    return this.attributes.has(name);
  }
  removeAttribute(name) {
    const old = this.getAttribute(name);
    this.attributes.delete(name);
    this.ownerDocument._attributeChanged(this, name, old);
  }
  get id() {
    return this.getAttribute("id") || "";
  }
  set id(value) {
    this.setAttribute("id", value);
  }
  get className() {
    return this.getAttribute("class") || "";
  }
  set className(value) {
    this.setAttribute("class", value);
  }
  _resolved(name) {
    const raw = this.getAttribute(name);
    if (raw === null) {
      return "";
    }
    try {
      return new URL(raw, this.ownerDocument.baseURI).href;
    } catch (error) {
      return raw;
    }
  }
  get href() {
    return this._resolved("href");
  }
  set href(value) {
    this.setAttribute("href", value);
  }
  get src() {
    return this._resolved("src");
  }
  set src(value) {
    this.setAttribute("src", value);
  }
  set innerHTML(value) {
    throw new Error("innerHTML must not be used by the page script: " + value);
  }
  matches(selector) {
    return matchesSimpleSelector(this, selector);
  }
  closest(selector) {
    for (let node = this; node && node.nodeType === 1; node = node.parentNode) {
      if (node.matches(selector)) {
        return node;
      }
    }
    return null;
  }
  getBoundingClientRect() {
    return { left: 0, top: 0, width: this.rect.width, height: this.rect.height, right: this.rect.width, bottom: this.rect.height };
  }
  focus() {
    this.ownerDocument._env.focusedElement = this;
  }
  scrollIntoView(options) {
    this.ownerDocument._env.scrolledIntoView.push({ element: this, options });
  }
  click() {
    this.ownerDocument._env.elementClicks.push({
      element: this,
      href: this.getAttribute("href"),
      download: this.getAttribute("download")
    });
    this.dispatchEvent(makeEvent("click", { bubbles: true, cancelable: true }));
  }
  // A <style> element gets a sheet once it is in the document, unless the page's policy refuses
  // inline styles.
  get sheet() {
    if (this.localName !== "style") {
      return undefined;
    }
    return this.isConnected && !this.ownerDocument._env.blockInlineStyles ? { ownerNode: this } : null;
  }
  getContext(kind) {
    if (this.localName !== "canvas" || kind !== "2d") {
      return null;
    }
    return new FakeCanvasContext();
  }
}

// ---- colours for the canvas ----

const NAMED_COLORS = {
  black: [0, 0, 0], white: [255, 255, 255], red: [255, 0, 0], blue: [0, 0, 255], green: [0, 128, 0]
};

function parseColor(text) {
  const value = String(text).trim().toLowerCase();
  if (value === "transparent") {
    return [0, 0, 0, 0];
  }
  if (NAMED_COLORS[value]) {
    return NAMED_COLORS[value].concat(255);
  }
  let match = /^#([0-9a-f]{3})$/.exec(value);
  if (match) {
    return match[1].split("").map((digit) => parseInt(digit + digit, 16)).concat(255);
  }
  match = /^#([0-9a-f]{6})$/.exec(value);
  if (match) {
    return [0, 2, 4].map((offset) => parseInt(match[1].slice(offset, offset + 2), 16)).concat(255);
  }
  match = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(value);
  if (match) {
    const alpha = match[4] === undefined ? 1 : parseFloat(match[4]);
    return [+match[1], +match[2], +match[3], Math.round(alpha * 255)];
  }
  return null;
}

class FakeCanvasContext {
  constructor() {
    this.color = [0, 0, 0, 255];
    this.pixel = [0, 0, 0, 0];
  }
  set fillStyle(value) {
    const parsed = parseColor(value);
    if (parsed) {
      this.color = parsed;
    }
  }
  get fillStyle() {
    return this.color;
  }
  clearRect() {
    this.pixel = [0, 0, 0, 0];
  }
  fillRect() {
    this.pixel = this.color.slice();
  }
  getImageData() {
    return { data: this.pixel.slice() };
  }
}

// A range within text nodes, enough for highlights and for wrapping one text in an element.
class FakeRange {
  constructor() {
    this.startContainer = null;
    this.startOffset = 0;
    this.endContainer = null;
    this.endOffset = 0;
  }
  static _check(node, offset) {
    const length = node.nodeType === 3 ? node.data.length : node.childNodes.length;
    if (offset < 0 || offset > length) {
      throw new Error("IndexSizeError: offset " + offset + " is beyond " + length);
    }
  }
  setStart(node, offset) {
    FakeRange._check(node, offset);
    this.startContainer = node;
    this.startOffset = offset;
  }
  setEnd(node, offset) {
    FakeRange._check(node, offset);
    this.endContainer = node;
    this.endOffset = offset;
  }
  selectNodeContents(node) {
    this.node = node;
    this.setStart(node, 0);
    this.setEnd(node, node.nodeType === 3 ? node.data.length : node.childNodes.length);
  }
  toString() {
    return this.startContainer === this.endContainer && this.startContainer.nodeType === 3
      ? this.startContainer.data.slice(this.startOffset, this.endOffset) : "";
  }
  surroundContents(wrapper) {
    const node = this.startContainer;
    if (node !== this.endContainer || node.nodeType !== 3 || !node.parentNode) {
      throw new Error("InvalidStateError: the fake range wraps text of one text node only");
    }
    node.splitText(this.endOffset);
    const middle = node.splitText(this.startOffset);
    middle.parentNode.insertBefore(wrapper, middle);
    wrapper.appendChild(middle);
  }
}

class FakeDocument extends FakeNode {
  constructor(env, options) {
    super(null, 9);
    this.ownerDocument = this;
    this._env = env;
    this.readyState = "loading";
    this._observers = [];
    this.documentElement = this.createElement("html");
    this.appendChild(this.documentElement);
    this.head = this.createElement("head");
    this.documentElement.appendChild(this.head);
    this.body = null;
    if (options.body !== false) {
      this._createBody();
    }
  }
  _createBody() {
    this.body = this.createElement("body");
    this.documentElement.appendChild(this.body);
  }
  _eventParent() {
    return this._env.window;
  }
  get baseURI() {
    return this._env.window.location.href;
  }
  createElement(tag) {
    return new FakeElement(this, tag);
  }
  createTextNode(text) {
    const node = new FakeNode(this, 3);
    node.data = String(text);
    return node;
  }
  createDocumentFragment() {
    return new FakeNode(this, 11);
  }
  get activeElement() {
    const focused = this._env.focusedElement;
    return focused && focused.isConnected ? focused : this.body;
  }
  // Records the editing command and answers whether the engine carried it out.
  execCommand(name, showUi, value) {
    this._env.executed.push(value === undefined ? [name] : [name, value]);
    return this._env.execCommandResult;
  }
  createRange() {
    return new FakeRange();
  }
  getElementById(id) {
    return this._descendants().find((element) => element.id === id) || null;
  }
  hasFocus() {
    return this._env.focused;
  }
  elementFromPoint(x, y) {
    return this._env.elementAt ? this._env.elementAt(x, y) : this.body;
  }
  _attributeChanged(element, name) {
    for (const observer of this._observers) {
      observer._notice(element, name);
    }
  }
}

// ---- window pieces ----

class FakeLocation {
  constructor(env, href) {
    this._env = env;
    this._url = new URL(href);
  }
  get href() {
    return this._url.href;
  }
  set href(value) {
    const next = new URL(String(value), this._url.href);
    this._env.navigations.push(next.href);
    this._url = next;
  }
  assign(value) {
    this.href = value;
  }
  reload() {
    this._env.navigations.push("reload");
  }
  get origin() { return this._url.origin; }
  get protocol() { return this._url.protocol; }
  get host() { return this._url.host; }
  get hostname() { return this._url.hostname; }
  get pathname() { return this._url.pathname; }
  get search() { return this._url.search; }
  get hash() { return this._url.hash; }
  toString() { return this._url.href; }
}

class FakeClock {
  constructor() {
    this.now = 1700000000000;
    this.timers = [];
    this.nextId = 1;
  }
  add(callback, delay, repeat) {
    const id = this.nextId++;
    const wait = Math.max(0, Number(delay) || 0);
    this.timers.push({ id, at: this.now + wait, callback, repeat: repeat ? Math.max(1, wait) : 0 });
    return id;
  }
  clear(id) {
    this.timers = this.timers.filter((timer) => timer.id !== id);
  }
  // Runs every timer due within the next `ms` milliseconds, in time order.
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      const due = this.timers.filter((timer) => timer.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!due) {
        break;
      }
      this.now = due.at;
      if (due.repeat) {
        due.at += due.repeat;
      } else {
        this.clear(due.id);
      }
      due.callback();
    }
    this.now = end;
  }
}

function makeEvent(type, init) {
  const event = new FakeEvent(type, init);
  const extra = Object.assign({}, init);
  delete extra.bubbles;
  delete extra.cancelable;
  Object.assign(event, extra);
  return event;
}

class FakeWindow extends FakeEventTarget {}

// Builds a page. Options:
//   url: the page address (default "https://app.example.com/home")
//   config: window.trovConfig (omit the key for none)
//   platform, userAgent, language: navigator values
//   internals: false for a page without the window shell's internals
//   answers: {command: value | (args) => value | {reject: text}}
//   top: a window object to act as the top page (makes this page a frame)
//   body: false for a document whose body is not parsed yet
//   storage: the page's local storage as {key: value}, or false for a page whose storage throws
//   blockInlineStyles: true for a page whose content security policy refuses inline styles
//   highlights: false for an engine without CSS custom highlights
//   constructedSheets: false for an engine without constructed style sheets
function createPage(options) {
  const opts = options || {};
  const env = {
    calls: [],
    answers: Object.assign({}, opts.answers || {}),
    navigations: [],
    opened: [],
    openResult: {},
    elementClicks: [],
    clipboard: [],
    logs: { log: [], warn: [], error: [] },
    listenerErrors: [],
    focused: opts.focused !== undefined ? opts.focused : true,
    media: { "(prefers-color-scheme: dark)": false },
    mediaListeners: [],
    clock: new FakeClock(),
    elementAt: null,
    blockInlineStyles: !!opts.blockInlineStyles,
    // Editing commands the page ran, the history steps and scrolls it asked for.
    executed: [],
    execCommandResult: true,
    historySteps: [],
    scrolls: [],
    focusedElement: null,
    selectedElement: null,
    scrolledIntoView: [],
    selectionText: "",
    selectedRanges: [],
    clipboardText: "",
    storage: opts.storage === false ? null : new Map(Object.entries(opts.storage || {}))
  };
  currentEnv = env;
  const win = new FakeWindow();
  env.window = win;
  win.window = win;
  win.self = win;
  win.top = opts.top || win;
  win.parent = opts.top || win;
  win.frames = [];
  win.innerWidth = 1000;
  win.innerHeight = 800;
  win.location = new FakeLocation(env, opts.url || "https://app.example.com/home");
  win.navigator = {
    platform: opts.platform !== undefined ? opts.platform : "Linux x86_64",
    userAgent: opts.userAgent || "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
    language: opts.language || "en-US",
    clipboard: {
      writeText: (text) => { env.clipboard.push(text); return Promise.resolve(); },
      readText: () => Promise.resolve(env.clipboardText)
    },
    userActivation: { isActive: true, hasBeenActive: true }
  };
  win.document = new FakeDocument(env, opts);
  win.console = {
    log: (...args) => env.logs.log.push(args),
    warn: (...args) => env.logs.warn.push(args),
    error: (...args) => env.logs.error.push(args)
  };
  win.URL = URL;
  win.URLSearchParams = URLSearchParams;
  win.Event = FakeEvent;
  win.EventTarget = FakeEventTarget;
  win.Element = FakeElement;
  win.setTimeout = (fn, ms) => env.clock.add(fn, ms, false);
  win.clearTimeout = (id) => env.clock.clear(id);
  win.setInterval = (fn, ms) => env.clock.add(fn, ms, true);
  win.clearInterval = (id) => env.clock.clear(id);
  if (opts.constructedSheets !== false) {
    win.CSSStyleSheet = class CSSStyleSheet {
      constructor() {
        this.cssText = "";
      }
      replaceSync(text) {
        this.cssText = String(text);
      }
    };
    let adopted = [];
    Object.defineProperty(win.document, "adoptedStyleSheets", {
      get: () => adopted,
      set: (list) => { adopted = Array.from(list); },
      configurable: true
    });
  }
  if (opts.highlights !== false) {
    win.CSS = { highlights: new Map() };
    win.Highlight = class Highlight {
      constructor(...ranges) {
        this.ranges = new Set(ranges);
        this.priority = 0;
      }
      add(range) {
        this.ranges.add(range);
      }
    };
  }
  win.requestAnimationFrame = (fn) => env.clock.add(fn, 16, false);
  win.history = {
    back: () => env.historySteps.push("back"),
    forward: () => env.historySteps.push("forward")
  };
  win.scrollTo = (x, y) => env.scrolls.push([x, y]);
  win.getSelection = () => ({
    toString: () => env.selectionText,
    removeAllRanges: () => { env.selectedRanges = []; },
    addRange: (range) => env.selectedRanges.push(range)
  });
  Object.defineProperty(win, "localStorage", {
    get() {
      if (!env.storage) {
        throw new Error("SecurityError: storage is not available");
      }
      return {
        getItem: (key) => (env.storage.has(key) ? env.storage.get(key) : null),
        setItem: (key, value) => env.storage.set(key, String(value)),
        removeItem: (key) => env.storage.delete(key)
      };
    }
  });
  win.getComputedStyle = (element) => ({ backgroundColor: element.style.backgroundColor || "rgba(0, 0, 0, 0)" });
  win.matchMedia = (query) => {
    const list = {
      media: query,
      get matches() {
        if (query in env.media) {
          return env.media[query];
        }
        return /^\(prefers-color-scheme/.test(query) ? false : true;
      },
      addEventListener: (type, fn) => env.mediaListeners.push({ query, fn }),
      addListener: (fn) => env.mediaListeners.push({ query, fn })
    };
    return list;
  };
  win.MutationObserver = class {
    constructor(callback) {
      this.callback = callback;
      this.targets = [];
    }
    observe(target, init) {
      this.targets = this.targets.filter((entry) => entry.target !== target);
      this.targets.push({ target, init, filter: init.attributeFilter || null });
      if (!win.document._observers.includes(this)) {
        win.document._observers.push(this);
      }
    }
    disconnect() {
      this.targets = [];
    }
    _notice(element, name) {
      const hit = this.targets.some((entry) => entry.target === element && (entry.init.attributes || entry.filter) &&
          (!entry.filter || entry.filter.includes(name)));
      if (hit) {
        this.callback([{ type: "attributes", target: element, attributeName: name }], this);
      }
    }
    // Child and text changes, delivered at once (the engine delivers them a little later).
    _noticeChange(node, type) {
      const hit = this.targets.some((entry) => entry.init[type] && (entry.target === node || (entry.init.subtree && entry.target.contains(node))));
      if (hit) {
        this.callback([{ type, target: node }], this);
      }
    }
  };
  // The window shell's own window.open wrapper, which the pieces save and call.
  win.open = function open(url, name, specs) {
    env.opened.push({ url, name, specs });
    return env.openResult;
  };
  if ("config" in opts) {
    win.trovConfig = opts.config;
  }
  if (opts.internals !== false) {
    win.__TROV_SHELL_INTERNALS__ = {
      invoke(command, args, invokeOptions) {
        env.calls.push({ command, args, options: invokeOptions });
        const answer = env.answers[command];
        if (typeof answer === "function") {
          return Promise.resolve().then(() => answer(args));
        }
        if (answer && typeof answer === "object" && "reject" in answer) {
          return Promise.reject(answer.reject);
        }
        return Promise.resolve(answer === undefined ? null : answer);
      },
      metadata: { currentWindow: { label: opts.label !== undefined ? opts.label : "trov" } }
    };
  }
  vm.createContext(win);
  // Inside the context the global is a proxy of `win`, and `window` names that proxy. Tests and
  // the fake DOM use the proxy too, so that `event.target === window` holds as in a browser.
  const global = vm.runInContext("this", win);
  env.window = global;
  ["addEventListener", "removeEventListener", "dispatchEvent"].forEach((name) => {
    win[name] = (...args) => FakeEventTarget.prototype[name].apply(global, args);
  });
  win.__clockNow = () => env.clock.now;
  vm.runInContext("Date.now = function () { return __clockNow(); };", win);

  env.load = (names) => {
    [].concat(names).forEach((name) => {
      vm.runInContext(pieceSource(name), win, { filename: name + ".js" });
    });
    return env;
  };
  env.run = (code) => vm.runInContext(code, win);
  env.domReady = () => {
    if (!win.document.body) {
      win.document._createBody();
    }
    win.document.readyState = "interactive";
    win.document.dispatchEvent(makeEvent("DOMContentLoaded", { bubbles: true }));
    return env;
  };
  env.element = (tag, attributes, parent) => {
    const element = win.document.createElement(tag);
    Object.entries(attributes || {}).forEach(([key, value]) => element.setAttribute(key, value));
    (parent || win.document.body).appendChild(element);
    return element;
  };
  env.event = makeEvent;
  env.fire = (target, type, init) => {
    const event = makeEvent(type, Object.assign({ bubbles: true, cancelable: true }, init));
    target.dispatchEvent(event);
    return event;
  };
  env.click = (target, init) => env.fire(target, "click", Object.assign({ button: 0 }, init));
  env.commands = (name) => env.calls.filter((call) => call.command === name);
  env.advance = (ms) => env.clock.advance(ms);
  env.setMedia = (query, value) => {
    env.media[query] = value;
    env.mediaListeners.filter((entry) => entry.query === query).forEach((entry) => entry.fn({ matches: value, media: query }));
  };
  return env;
}

// Lets promise reactions of the page run.
function flush() {
  return new Promise((resolve) => setImmediate(resolve));
}

// A copy of a value made inside the page, whose objects have the page's prototypes, as plain
// objects of the tests, so that deep comparisons look at the contents only.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

module.exports = {
  PAGE_DIR,
  PIECES,
  ALL_FRAME_PIECES,
  MAIN_FRAME_PIECES,
  pieceSource,
  createPage,
  flush,
  plain
};
