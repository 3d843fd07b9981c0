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
  // The bridge is built on the shared rules; without them it leaves the frame to the engine.
  var helpers = window.__TROV_PAGE_HELPERS__;
  if (isTopFrame || !helpers || window.__TROV_SUBFRAME_BRIDGE__) {
    return;
  }
  Object.defineProperty(window, "__TROV_SUBFRAME_BRIDGE__", { value: true });

  var MESSAGE_TYPE = "trov:frame-external-link";
  var savedOpen = window.open;
  var currentConfig = helpers.currentConfig;
  var isSignInPopup = helpers.isSignInPopup;

  // A frame's own site does not count: the app's site is the configured one.
  function isConfiguredSite(address) {
    var base = helpers.configuredSiteUrl();
    return !!base && helpers.isInternalUrl(address, base);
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

  function normalize(url) {
    return typeof window.normalizePopupUrl === "function" ? window.normalizePopupUrl(url) : url;
  }

  window.open = function open(url, name, specs) {
    var address = normalize(url);
    var popup = helpers.popupWindowAddress(address, name, specs, document.baseURI, helpers.configuredSiteUrl());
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

  window.addEventListener("click", function (event) {
    if (typeof window.handleProtocolLinkClick === "function") {
      window.handleProtocolLinkClick(event, postToTop);
    }
  }, false);

  document.addEventListener("click", function (event) {
    var anchor = helpers.closestAnchor(event.target);
    if (!anchor || anchor.hasAttribute("download") || !helpers.routesLinkTarget(anchor)) {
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
