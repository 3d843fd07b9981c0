// Inside frames (never the top page), links and window.open calls that lead away from the app are
// handed to the top page, which alone may ask the native side to open the system browser. The top
// page checks that such a message really comes from one of its own frames.
(function () {
  "use strict";

  var isTopFrame;
  try {
    isTopFrame = window.top === window;
  } catch (error) {
    isTopFrame = false;
  }
  if (isTopFrame || window.__TROV_SUBFRAME_BRIDGE__) {
    return;
  }
  Object.defineProperty(window, "__TROV_SUBFRAME_BRIDGE__", { value: true });

  var MESSAGE_TYPE = "trov:frame-external-link";
  var PACKAGED_ORIGIN = "trov://localhost/";
  var savedOpen = window.open;

  function currentConfig() {
    var config = window.trovConfig;
    return config && typeof config === "object" ? config : {};
  }

  function configuredSiteUrl() {
    var config = currentConfig();
    if (typeof config.url !== "string" || config.url.trim() === "") {
      return null;
    }
    try {
      if (config.url_type === "local") {
        return new URL(config.url, PACKAGED_ORIGIN).href;
      }
      return new URL(config.url).href;
    } catch (error) {
      return null;
    }
  }

  function isConfiguredSite(address) {
    if (typeof window.createInternalUrlMatcher !== "function") {
      return false;
    }
    var base = configuredSiteUrl();
    if (!base) {
      return false;
    }
    return window.createInternalUrlMatcher(currentConfig().internal_url_regex)(address, base);
  }

  function isSignInPopup(address, name) {
    return typeof window.isAuthPopup === "function" && window.isAuthPopup(address, name) === true;
  }

  function postToTop(url) {
    try {
      window.top.postMessage({ type: MESSAGE_TYPE, url: url }, "*");
    } catch (error) {
      console.warn("[Trov] Failed to hand a link to the page:", error);
    }
  }

  function resolve(address) {
    try {
      return new URL(address, document.baseURI);
    } catch (error) {
      return null;
    }
  }

  // The absolute address that should leave the app, or null when the frame keeps it.
  function externalDestination(address, name) {
    if (currentConfig().force_internal_navigation === true || typeof address !== "string") {
      return null;
    }
    var trimmed = address.trim();
    if (trimmed === "" || trimmed.charAt(0) === "#") {
      return null;
    }
    var parsed = resolve(trimmed);
    if (!parsed || !/^(?:https?|mailto|tel):$/.test(parsed.protocol)) {
      return null;
    }
    if (isSignInPopup(parsed.href, name) || isConfiguredSite(parsed.href)) {
      return null;
    }
    return parsed.href;
  }

  // The absolute address of a window.open call that should open as a real popup window.
  function popupDestination(url, name, specs) {
    if (typeof window.opensSignInPopups !== "function" || typeof window.requestsPopupWindow !== "function" ||
        !window.opensSignInPopups() || !window.requestsPopupWindow(name, specs)) {
      return null;
    }
    var trimmed = typeof url === "string" ? url.trim() : "";
    if (trimmed === "" || trimmed.charAt(0) === "#") {
      return null;
    }
    var parsed = resolve(trimmed);
    if (!parsed || (parsed.protocol !== "http:" && parsed.protocol !== "https:")) {
      return null;
    }
    if (isSignInPopup(parsed.href, name) ||
        (currentConfig().new_window !== true && isConfiguredSite(parsed.href))) {
      return parsed.href;
    }
    return null;
  }

  function normalize(url) {
    return typeof window.normalizePopupUrl === "function" ? window.normalizePopupUrl(url) : url;
  }

  window.open = function open(url, name, specs) {
    var address = normalize(url);
    var popup = popupDestination(address, name, specs);
    if (popup) {
      var popupWindow = savedOpen.call(window, popup, name, specs);
      if (popupWindow) {
        return popupWindow;
      }
    }
    var target = name === undefined || name === null ? "" : String(name);
    if (target !== "" && target.toLowerCase() !== "_blank" && !isSignInPopup(address, target)) {
      // Named targets may address the page's own frames; the engine resolves those.
      return savedOpen.apply(window, arguments);
    }
    var external = externalDestination(address, target);
    if (external) {
      postToTop(external);
      return null;
    }
    return savedOpen.apply(window, arguments);
  };

  function linkTargetAllowed(anchor) {
    var target = (anchor.getAttribute("target") || "").toLowerCase();
    return target === "" || target === "_blank" || target === "_new" || target === "_self";
  }

  function closestAnchor(node) {
    var element = node && node.nodeType === 1 ? node : node && node.parentElement;
    if (!element || typeof element.closest !== "function") {
      return null;
    }
    return element.closest("a");
  }

  window.addEventListener("click", function (event) {
    if (typeof window.handleProtocolLinkClick === "function") {
      window.handleProtocolLinkClick(event, postToTop);
    }
  }, false);

  document.addEventListener("click", function (event) {
    var anchor = closestAnchor(event.target);
    if (!anchor || anchor.hasAttribute("download") || !linkTargetAllowed(anchor)) {
      return;
    }
    var external = externalDestination(anchor.getAttribute("href"), anchor.getAttribute("target") || "");
    if (!external || /^(?:mailto|tel):/i.test(external)) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    postToTop(external);
  }, true);
})();
