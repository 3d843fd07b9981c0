// The page's own look in the shell: no scroll bar on the page, per-site tweaks for web applications
// the shell knows, and the style of the drag strip that windows without a title bar or window
// decorations carry at the top (the strip itself comes with the page keys).
(function () {
  "use strict";

  if (window.__TROV_PAGE_STYLES__) {
    return;
  }
  Object.defineProperty(window, "__TROV_PAGE_STYLES__", { value: true });

  var SCROLLBAR_CSS = "html::-webkit-scrollbar { display: none !important; }";
  var DRAG_STRIP_CSS = [
    "#trov-top-dom {",
    "  position: fixed; top: 0; left: 0; width: 100%; height: 20px;",
    "  background: transparent; cursor: grab; -webkit-app-region: drag;",
    "  -webkit-user-select: none; user-select: none; z-index: 99999;",
    "}",
    "#trov-top-dom:active { cursor: grabbing; }"
  ].join("\n");

  // Tweaks for known web applications: each entry names its hosts (a host matches itself and its
  // sub-domains) and carries "content" CSS, applied everywhere, and "immersive" CSS, applied on a
  // Mac under a hidden title bar, where the window buttons cover the page's top left corner. The
  // shell's own packaged pages need none, so the table starts empty.
  var SITE_STYLES = [];

  function config() {
    var value = window.trovConfig;
    return value && typeof value === "object" ? value : {};
  }

  function isMac() {
    var agent = window.navigator && window.navigator.userAgent;
    return typeof agent === "string" && agent.indexOf("Mac") >= 0;
  }

  function matchingSites() {
    var host = String(window.location.hostname || "").toLowerCase();
    return SITE_STYLES.filter(function (entry) {
      return entry.hosts.some(function (name) {
        return host === name || host.slice(-(name.length + 1)) === "." + name;
      });
    });
  }

  function cssOf(entries, kind) {
    return entries.map(function (entry) { return entry[kind] || ""; }).filter(Boolean);
  }

  function addStyle(css, id) {
    if (typeof window.__TROV_INJECT_STYLE__ === "function") {
      window.__TROV_INJECT_STYLE__(css, id);
      return;
    }
    var style = document.createElement("style");
    style.id = id;
    style.textContent = css;
    (document.head || document.documentElement).appendChild(style);
  }

  function install() {
    var settings = config();
    var mac = isMac();
    var sites = matchingSites();
    var content = [SCROLLBAR_CSS];
    if (settings.site_styles !== false) {
      content = content.concat(cssOf(sites, "content"));
    }
    addStyle(content.join("\n"), "trov-content-style");

    var immersive = mac ? settings.hide_title_bar === true : settings.hide_window_decorations === true;
    if (immersive) {
      var top = mac ? cssOf(sites, "immersive") : [];
      addStyle(top.concat([DRAG_STRIP_CSS]).join("\n"), "trov-top-padding-style");
    }
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", install, { once: true });
  } else {
    install();
  }
})();
