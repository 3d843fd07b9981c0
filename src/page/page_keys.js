// The main page's keys: navigation, zoom and full-screen shortcuts, the clipboard keys, plain-text
// paste, the input method's Enter key and the drag strip of windows without a title bar or window
// decorations. The zoom and paste functions are page globals that the application menu calls.
//
// Key presses reach the page before the application menu: the shell runs a menu accelerator only
// for a press whose keydown the page left unhandled. So this piece claims every key it acts on at
// keydown (it prevents the default), and since its listeners run after the page's own, a page that
// prevents a key first keeps it: then neither this piece nor the menu acts on it.
(function () {
  "use strict";

  if (window.__TROV_PAGE_KEYS__) {
    return;
  }
  Object.defineProperty(window, "__TROV_PAGE_KEYS__", { value: true });

  // Without the shared helpers the platform is unknown, so no key is taken; zoom and paste still work.
  var helpers = window.__TROV_PAGE_HELPERS__ || null;

  var ZOOM_STORAGE_KEY = "htmlZoom";
  var ZOOM_MIN = 30;
  var ZOOM_MAX = 200;
  var ZOOM_STEP = 10;
  var PLAIN_PASTE_WINDOW = 100;
  var PASTE_FALLBACK_LIFETIME = 5000;
  var DRAG_STRIP_ID = "trov-top-dom";
  var NOT_TEXT_INPUT_TYPES = ["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"];
  var UNAVAILABLE = "[Trov] native bridge unavailable";

  function config() {
    return helpers ? helpers.currentConfig() : {};
  }

  function platform() {
    return helpers ? helpers.platformText().toLowerCase() : "";
  }

  function isMac() {
    return platform().indexOf("mac") >= 0;
  }

  // Windows or Linux: the desktops where this piece handles the shortcuts itself.
  function isDesktop() {
    var text = platform();
    return !isMac() && (text.indexOf("win") >= 0 || text.indexOf("linux") >= 0);
  }

  function native() {
    var handle = window.__TROV_NATIVE__;
    return handle && handle.core && handle.window ? handle : null;
  }

  function invoke(command, args) {
    var handle = native();
    return handle ? handle.core.invoke(command, args) : Promise.reject(UNAVAILABLE);
  }

  function currentWindow() {
    var handle = native();
    return handle ? handle.window.getCurrentWindow() : null;
  }

  function consume(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function ignore() {}

  // ---- navigation ----

  function nativeNavigate(action) {
    return invoke("webview_navigate", { action: action }).catch(function () {
      if (action === "reload") {
        window.location.reload();
      } else if (action === "back") {
        window.history.back();
      } else if (action === "forward") {
        window.history.forward();
      } else if (action === "home") {
        var home = helpers ? helpers.configuredSiteUrl() : null;
        if (home) {
          window.location.href = home;
        }
      }
    });
  }

  // ---- zoom ----

  // The leading number of a zoom such as "110%", kept within what the web view can show; a value
  // without a number is 100.
  function zoomPercent(value) {
    var number = parseFloat(String(value));
    if (!isFinite(number)) {
      return 100;
    }
    return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, number));
  }

  function storedZoom() {
    try {
      return window.localStorage.getItem(ZOOM_STORAGE_KEY);
    } catch (error) {
      return null;
    }
  }

  function setZoom(zoom) {
    var percent = zoomPercent(zoom);
    invoke("set_zoom", { percent: percent }).catch(ignore);
    try {
      window.localStorage.setItem(ZOOM_STORAGE_KEY, percent + "%");
    } catch (error) {
      // A page without storage still zooms; it only forgets the level.
    }
  }

  function currentZoom() {
    var stored = storedZoom();
    return stored === null ? 100 : zoomPercent(stored);
  }

  function zoomIn() {
    setZoom(Math.min(currentZoom() + ZOOM_STEP, ZOOM_MAX));
  }

  function zoomOut() {
    setZoom(Math.max(currentZoom() - ZOOM_STEP, ZOOM_MIN));
  }

  // A page opens at the zoom stored for its site, else at the configured one, else at the actual
  // size. The web view keeps its zoom from one page to the next, so a site that was never zoomed
  // would otherwise show at the zoom of the site before it; that one is not stored for this site.
  function applyDefaultZoom() {
    try {
      var stored = storedZoom();
      var configured = config().zoom;
      if (stored !== null) {
        setZoom(stored);
      } else if (typeof configured === "number" && configured !== 100) {
        setZoom(configured + "%");
      } else {
        invoke("set_zoom", { percent: 100 }).catch(ignore);
      }
    } catch (error) {
      console.log("[Trov] Failed to apply the default zoom:", error);
    }
  }

  // ---- full screen and the drag strip ----

  function toggleFullscreen() {
    var element = document.fullscreenElement || document.webkitFullscreenElement;
    var exit = document.exitFullscreen || document.webkitExitFullscreen;
    var warn = function (error) {
      console.warn("[Trov] Failed to toggle native fullscreen:", error);
    };
    try {
      if (element && typeof exit === "function") {
        Promise.resolve(exit.call(document)).catch(warn);
        return;
      }
      var current = currentWindow();
      if (!current) {
        warn(UNAVAILABLE);
        return;
      }
      current.isFullscreen().then(function (fullscreen) {
        return current.setFullscreen(!fullscreen);
      }).catch(warn);
    } catch (error) {
      warn(error);
    }
  }

  function startDragging() {
    var current = currentWindow();
    if (current) {
      current.startDragging().catch(ignore);
    }
  }

  // Pages of a window whose title bar (on a Mac) or decorations (elsewhere) are hidden.
  function hasImmersiveHeader() {
    var settings = config();
    var agent = String((window.navigator && window.navigator.userAgent) || "");
    return agent.indexOf("Mac") >= 0 ? settings.hide_title_bar === true : settings.hide_window_decorations === true;
  }

  function installDragStrip() {
    if (!hasImmersiveHeader() || !document.body || document.getElementById(DRAG_STRIP_ID)) {
      return;
    }
    var strip = document.createElement("div");
    strip.id = DRAG_STRIP_ID;
    strip.addEventListener("touchstart", startDragging, { passive: true });
    strip.addEventListener("mousedown", function (event) {
      event.preventDefault();
      if (event.buttons === 1 && event.detail !== 2) {
        startDragging();
      }
    });
    strip.addEventListener("dblclick", toggleFullscreen);
    document.body.appendChild(strip);
  }

  // ---- shortcuts ----

  function scrollToEnd(bottom) {
    var root = document.body || document.documentElement;
    window.scrollTo(0, bottom && root ? root.scrollHeight : 0);
  }

  var SHORTCUTS = {
    "[": function () { nativeNavigate("back"); },
    "]": function () { nativeNavigate("forward"); },
    "-": zoomOut,
    "=": zoomIn,
    "+": zoomIn,
    "0": function () { setZoom("100%"); },
    "r": function () { nativeNavigate("reload"); },
    "ArrowUp": function () { scrollToEnd(false); },
    "ArrowDown": function () { scrollToEnd(true); }
  };

  function isShortcutKey(key) {
    return Object.prototype.hasOwnProperty.call(SHORTCUTS, key);
  }

  // Runs the shortcut of the event's key, if it has one; a hit prevents the default.
  function handleShortcut(event) {
    if (!isShortcutKey(event.key)) {
      return false;
    }
    event.preventDefault();
    SHORTCUTS[event.key]();
    return true;
  }

  // Whether the shortcut table applies to a key event of this platform.
  function shortcutModifierHeld(event) {
    if (isMac()) {
      return event.metaKey && (event.key === "ArrowUp" || event.key === "ArrowDown");
    }
    return isDesktop() && event.ctrlKey;
  }

  // The modifiers held, as a short text: "c" for Control alone, "cs" with Shift, "a" for Alt alone.
  function modifiers(event) {
    return (event.ctrlKey ? "c" : "") + (event.shiftKey ? "s" : "") + (event.altKey ? "a" : "") + (event.metaKey ? "m" : "");
  }

  // The table key whose keydown was claimed: its keyup runs the shortcut. Any other keydown drops
  // the claim, so a key let go in another window never acts later. Leaving the window does not:
  // a window that loses the focus for a moment between press and release still acts.
  var claimedShortcut = null;

  // The keys that act at keydown, on Windows and Linux, each answering its action or null.
  function keydownAction(event) {
    var key = String(event.key);
    var lower = key.toLowerCase();
    if (modifiers(event) === "c") {
      if (lower === "w") {
        return function () {
          var current = currentWindow();
          if (current) {
            current.close().catch(ignore);
          }
        };
      }
      if (lower === "q") {
        return function () { invoke("quit_app").catch(ignore); };
      }
      if (lower === "l") {
        return function () { copyText(String(window.location.href)); };
      }
    }
    if (modifiers(event) === "cs" && lower === "h" && config().page_popup !== true) {
      return function () { nativeNavigate("home"); };
    }
    if (modifiers(event) === "a" && (key === "ArrowLeft" || key === "ArrowRight")) {
      return function () { nativeNavigate(key === "ArrowLeft" ? "back" : "forward"); };
    }
    return null;
  }

  function onShortcutKeyDown(event) {
    claimedShortcut = null;
    if (event.defaultPrevented) {
      return;
    }
    if (shortcutModifierHeld(event) && isShortcutKey(event.key)) {
      event.preventDefault();
      claimedShortcut = { key: event.key, code: event.code };
      return;
    }
    if (!isDesktop()) {
      return;
    }
    var action = keydownAction(event);
    if (action) {
      // A held key is claimed again and again but acts once.
      event.preventDefault();
      if (!event.repeat) {
        action();
      }
    }
  }

  function onShortcutKeyUp(event) {
    var claim = claimedShortcut;
    if (!claim || (claim.code ? claim.code !== event.code : claim.key !== event.key)) {
      return;
    }
    claimedShortcut = null;
    // The key the keydown claimed decides, so that letting go of Shift before "+" still zooms in.
    event.preventDefault();
    SHORTCUTS[claim.key]();
  }

  function onFullscreenKey(event) {
    if (event.key !== "F11" || !event.isTrusted || !isDesktop()) {
      return;
    }
    consume(event);
    if (!event.repeat) {
      toggleFullscreen();
    }
  }

  // ---- clipboard ----

  function copyThroughTextArea(text) {
    var previous = document.activeElement;
    var area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.top = "0";
    area.style.left = "0";
    area.style.opacity = "0";
    (document.body || document.documentElement).appendChild(area);
    area.select();
    try {
      document.execCommand("copy");
    } catch (error) {
      // Nothing else is left to try.
    }
    area.remove();
    if (previous && typeof previous.focus === "function") {
      previous.focus();
    }
  }

  function copyText(text) {
    var clipboard = window.navigator && window.navigator.clipboard;
    if (clipboard && typeof clipboard.writeText === "function") {
      clipboard.writeText(text).catch(function () {
        copyThroughTextArea(text);
      });
      return;
    }
    copyThroughTextArea(text);
  }

  function isEditable(element) {
    return !!element && (element.tagName === "INPUT" || element.tagName === "TEXTAREA" || element.isContentEditable === true);
  }

  function acceptsPaste(element) {
    if (!element) {
      return false;
    }
    if (element.tagName === "INPUT") {
      var type = String(element.type || "text").toLowerCase();
      return NOT_TEXT_INPUT_TYPES.indexOf(type) < 0 && !element.disabled && !element.readOnly;
    }
    if (element.tagName === "TEXTAREA") {
      return !element.disabled && !element.readOnly;
    }
    return element.isContentEditable === true;
  }

  function hasSelectedText() {
    var selection = typeof window.getSelection === "function" ? window.getSelection() : null;
    return !!selection && String(selection) !== "";
  }

  function selectAllOf(element) {
    if (typeof element.select === "function") {
      element.select();
      return;
    }
    var selection = window.getSelection();
    var range = document.createRange();
    range.selectNodeContents(element);
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function insertText(target, text) {
    var inserted = false;
    try {
      inserted = document.execCommand("insertText", false, text);
    } catch (error) {
      inserted = false;
    }
    if (!inserted && typeof target.setRangeText === "function") {
      target.setRangeText(text, target.selectionStart, target.selectionEnd, "end");
      target.dispatchEvent(new Event("input", { bubbles: true }));
    }
  }

  // "Paste and Match Style" while this is set: the next paste inserts plain text.
  var pastingPlainText = false;
  var plainPasteTimer = null;

  function triggerPasteAsPlainText() {
    pastingPlainText = true;
    clearTimeout(plainPasteTimer);
    plainPasteTimer = setTimeout(function () {
      pastingPlainText = false;
    }, PLAIN_PASTE_WINDOW);
    try {
      document.execCommand("paste");
    } catch (error) {
      // The engine refused to paste; the flag runs out by itself.
    }
  }

  // The paste fallback: the element a Control+V keydown targeted, for engines that raise no paste
  // event of their own. Any real paste event disarms it, so text is never pasted twice.
  var armedPaste = null;

  function onPaste(event) {
    armedPaste = null;
    if (!pastingPlainText) {
      return;
    }
    consume(event);
    var text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    if (text) {
      document.execCommand("insertText", false, text);
    }
  }

  function onClipboardKeyDown(event) {
    if (!event.isTrusted || !isDesktop() || modifiers(event) !== "c") {
      return;
    }
    var key = String(event.key).toLowerCase();
    var focused = document.activeElement;
    if (key === "c" && (isEditable(focused) || hasSelectedText())) {
      consume(event);
      document.execCommand("copy");
    } else if (key === "x" && isEditable(focused)) {
      consume(event);
      document.execCommand("cut");
    } else if (key === "a" && isEditable(focused)) {
      consume(event);
      selectAllOf(focused);
    } else if (key === "v" && acceptsPaste(focused)) {
      if (!event.repeat) {
        armedPaste = { target: focused, time: Date.now() };
      } else if (armedPaste && armedPaste.target === focused) {
        armedPaste.time = Date.now();
      }
    }
  }

  function onPasteKeyUp(event) {
    if (String(event.key).toLowerCase() !== "v" || !event.isTrusted || !isDesktop()) {
      return;
    }
    var armed = armedPaste;
    armedPaste = null;
    if (!armed || Date.now() - armed.time > PASTE_FALLBACK_LIFETIME) {
      return;
    }
    var target = armed.target;
    var clipboard = window.navigator && window.navigator.clipboard;
    if (document.activeElement !== target || !acceptsPaste(target) || !clipboard || typeof clipboard.readText !== "function") {
      return;
    }
    clipboard.readText().then(function (text) {
      if (text) {
        insertText(target, text);
      }
    }, ignore);
  }

  // An input method's Enter confirms its candidate: the page must not take it for its own Enter.
  function onInputMethodKey(event) {
    if ((event.key === "Enter" && event.keyCode === 229) || event.key === "Process") {
      event.stopPropagation();
    }
  }

  // ---- installation ----

  window.nativeNavigate = nativeNavigate;
  window.handleShortcut = handleShortcut;
  window.setZoom = setZoom;
  window.zoomIn = zoomIn;
  window.zoomOut = zoomOut;
  window.triggerPasteAsPlainText = triggerPasteAsPlainText;

  // On a Mac the page's window.close waits a moment, so that an answer the native side still owes
  // the closing page arrives before the page goes away.
  if (isMac() && window.top === window && typeof window.close === "function") {
    var closeNow = window.close;
    var closing = false;
    window.close = function close() {
      if (closing) {
        return;
      }
      closing = true;
      setTimeout(function () {
        closeNow.call(window);
      }, 150);
    };
  }

  function install() {
    installDragStrip();
    if (config().disabled_web_shortcuts !== true) {
      document.addEventListener("keyup", onShortcutKeyUp, false);
      window.addEventListener("keydown", onShortcutKeyDown, false);
      document.addEventListener("keydown", onFullscreenKey, true);
    }
    document.addEventListener("paste", onPaste, true);
    document.addEventListener("keydown", onClipboardKeyDown, true);
    document.addEventListener("keyup", onPasteKeyUp, true);
    applyDefaultZoom();
    document.addEventListener("keydown", onInputMethodKey, true);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", install, { once: true });
  } else {
    install();
  }
})();
