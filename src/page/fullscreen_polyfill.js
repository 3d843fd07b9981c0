// Element fullscreen built from window fullscreen: a video player asking for fullscreen gets the
// whole window, and the element is stretched over the page with a style sheet. Engines that bring
// their own element fullscreen on a Mac keep theirs.
(function () {
  "use strict";

  if (window.__TROV_FULLSCREEN_POLYFILL__) {
    return;
  }
  var platform = (window.navigator && window.navigator.platform) || "";
  if (/^Mac/.test(platform) && (document.fullscreenEnabled || document.webkitFullscreenEnabled)) {
    return;
  }
  window.__TROV_FULLSCREEN_POLYFILL__ = true;

  var STYLE_ID = "trov-fullscreen-style";
  var ACTIVE_CLASS = "trov-fullscreen-active";
  var ELEMENT_CLASS = "trov-fullscreen-element";
  var MONITOR_INTERVAL = 500;
  var SAVED_STYLES = [
    "position", "top", "left", "width", "height", "maxWidth", "maxHeight",
    "margin", "padding", "zIndex", "background", "objectFit"
  ];
  var CSS = [
    "body." + ACTIVE_CLASS + " { overflow: hidden !important; }",
    "." + ELEMENT_CLASS + " {",
    "  position: fixed !important; top: 0 !important; left: 0 !important;",
    "  width: 100vw !important; height: 100vh !important;",
    "  max-width: 100vw !important; max-height: 100vh !important;",
    "  margin: 0 !important; padding: 0 !important;",
    "  z-index: 2147483647 !important; background: #000 !important;",
    "  object-fit: contain !important;",
    "}",
    "." + ELEMENT_CLASS + ":not(html):not(body) video {",
    "  width: 100% !important; height: 100% !important; object-fit: contain !important;",
    "}"
  ].join("\n");

  // The element shown fullscreen and what is needed to put it back as it was.
  var state = null;
  var monitor = null;

  function currentWindow() {
    return window.__TROV_NATIVE__.window.getCurrentWindow();
  }

  function injectStyle() {
    if (typeof window.__TROV_INJECT_STYLE__ === "function") {
      window.__TROV_INJECT_STYLE__(CSS, STYLE_ID);
      return;
    }
    if (document.getElementById(STYLE_ID)) {
      return;
    }
    var style = document.createElement("style");
    style.id = STYLE_ID;
    style.textContent = CSS;
    document.head.appendChild(style);
  }

  // The standard event fires on the element and reaches the document by bubbling, once.
  function dispatchChange(element) {
    ["fullscreenchange", "webkitfullscreenchange"].forEach(function (type) {
      if (element && element.isConnected) {
        element.dispatchEvent(new Event(type, { bubbles: true }));
      } else {
        document.dispatchEvent(new Event(type, { bubbles: true }));
      }
    });
  }

  function stopMonitor() {
    if (monitor !== null) {
      clearInterval(monitor);
      monitor = null;
    }
  }

  function startMonitor() {
    stopMonitor();
    monitor = setInterval(function () {
      if (!state) {
        stopMonitor();
        return;
      }
      currentWindow().isFullscreen().then(function (fullscreen) {
        if (state && fullscreen === false) {
          leave();
        }
      }, function () {
        // A failed question is asked again at the next tick.
      });
    }, MONITOR_INTERVAL);
  }

  // Puts the element back where and how it was; returns the element.
  function restore(saved) {
    var element = saved.element;
    if (document.body) {
      document.body.classList.remove(ACTIVE_CLASS);
    }
    element.classList.remove(ELEMENT_CLASS);
    SAVED_STYLES.forEach(function (name) {
      element.style[name] = saved.styles[name];
    });
    if (saved.parent) {
      if (saved.nextSibling && saved.nextSibling.parentNode === saved.parent) {
        saved.parent.insertBefore(element, saved.nextSibling);
      } else if (saved.parent.isConnected) {
        saved.parent.appendChild(element);
      }
    }
    return element;
  }

  function enter(element) {
    if (state && state.element === element) {
      return;
    }
    if (state) {
      // Another element was fullscreen: it goes back to its place before this one takes over.
      var previous = restore(state);
      state = null;
      dispatchChange(previous);
    }
    var body = document.body;
    var saved = { element: element, styles: {}, parent: null, nextSibling: null };
    SAVED_STYLES.forEach(function (name) {
      saved.styles[name] = element.style[name];
    });
    var topLevel = element === document.documentElement || element === body ||
        (body && element.parentNode === body);
    if (!topLevel) {
      saved.parent = element.parentNode;
      saved.nextSibling = element.nextSibling;
    }
    if (body) {
      body.classList.add(ACTIVE_CLASS);
    }
    element.classList.add(ELEMENT_CLASS);
    if (body && !topLevel) {
      body.appendChild(element);
    }
    state = saved;
    startMonitor();
    dispatchChange(element);
  }

  function leave() {
    stopMonitor();
    if (!state) {
      return Promise.resolve();
    }
    var element = restore(state);
    state = null;
    var finish = function () {
      dispatchChange(element);
    };
    return currentWindow().setFullscreen(false).then(finish, finish);
  }

  function request() {
    var element = this;
    return currentWindow().setFullscreen(true).then(function () {
      enter(element);
    });
  }

  function fullscreenElement() {
    return state ? state.element : null;
  }

  function defineMethod(target, name, method) {
    Object.defineProperty(target, name, { value: method, writable: true, configurable: true });
  }

  function defineGetter(target, name, getter) {
    Object.defineProperty(target, name, { get: getter, configurable: true });
  }

  function install() {
    injectStyle();
    ["requestFullscreen", "webkitRequestFullscreen", "webkitRequestFullScreen"].forEach(function (name) {
      defineMethod(Element.prototype, name, request);
    });
    ["exitFullscreen", "webkitExitFullscreen", "webkitCancelFullScreen"].forEach(function (name) {
      defineMethod(document, name, leave);
    });
    defineGetter(document, "fullscreenEnabled", function () { return true; });
    defineGetter(document, "webkitFullscreenEnabled", function () { return true; });
    ["fullscreenElement", "webkitFullscreenElement", "webkitCurrentFullScreenElement"].forEach(function (name) {
      defineGetter(document, name, fullscreenElement);
    });
    document.addEventListener("keydown", function (event) {
      if (state && event.key === "Escape") {
        leave();
      }
    }, true);
  }

  function start() {
    if (!window.__TROV_NATIVE__ || !document.head) {
      setTimeout(start, 100);
      return;
    }
    install();
  }

  start();
})();
