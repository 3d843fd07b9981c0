// Tells the native side when the page shows an explicit light or dark theme, so the window frame
// can follow the page. Pages without theme hints leave the window to follow the system. The watching
// itself is a page global, __TROV_WATCH_THEME_HINTS__(onHint, onSystem), which the title bar colour
// piece (added after this one) uses too.
(function () {
  "use strict";

  if (window.__TROV_THEME_WATCHER__) {
    return;
  }
  Object.defineProperty(window, "__TROV_THEME_WATCHER__", { value: true });

  var FIRST_CHECK_DELAY = 500;
  var DEBOUNCE = 200;
  var WATCHED_ATTRIBUTES = ["class", "data-theme", "style"];

  function marks(element, mode) {
    return !!element && (
      (element.classList && element.classList.contains(mode)) ||
      element.getAttribute("data-theme") === mode);
  }

  function pageMode() {
    var root = document.documentElement;
    var body = document.body;
    var rootScheme = root && root.style ? root.style.colorScheme : "";
    if (marks(root, "dark") || marks(body, "dark") || rootScheme === "dark") {
      return "dark";
    }
    if (marks(root, "light") || marks(body, "light") || rootScheme === "light") {
      return "light";
    }
    return null;
  }

  function report() {
    var mode = pageMode();
    var native = window.__TROV_NATIVE__;
    if (!mode || !native || !native.core || typeof native.core.invoke !== "function") {
      return;
    }
    native.core.invoke("update_theme_mode", { mode: mode }).catch(function () {
      // The frame keeps its current look; the next change tries again.
    });
  }

  var pending = null;
  function reportSoon() {
    if (pending !== null) {
      clearTimeout(pending);
    }
    pending = setTimeout(function () {
      pending = null;
      report();
    }, DEBOUNCE);
  }

  // Calls onHint when a theme hint on the root or body element changes and onSystem when the
  // system's light or dark preference changes. Called once the body exists.
  function watchThemeHints(onHint, onSystem) {
    if (typeof MutationObserver === "function") {
      var observer = new MutationObserver(onHint);
      [document.documentElement, document.body].forEach(function (element) {
        if (element) {
          observer.observe(element, { attributes: true, attributeFilter: WATCHED_ATTRIBUTES });
        }
      });
    }
    if (typeof window.matchMedia === "function") {
      var query = window.matchMedia("(prefers-color-scheme: dark)");
      if (typeof query.addEventListener === "function") {
        query.addEventListener("change", onSystem);
      } else if (typeof query.addListener === "function") {
        query.addListener(onSystem);
      }
    }
  }
  Object.defineProperty(window, "__TROV_WATCH_THEME_HINTS__", { value: watchThemeHints });

  function install() {
    setTimeout(report, FIRST_CHECK_DELAY);
    watchThemeHints(reportSoon, report);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", install, { once: true });
  } else {
    install();
  }
})();
