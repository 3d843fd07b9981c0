// Shared rules for window.open calls and links, used by every later piece of the page script.
// Runs in every frame at document start, in the page's own world, before every other piece. The
// names defined here are page globals on purpose: the subframe bridge and the main page bridge call
// them by name. The helpers the later pieces share besides (reading the configuration, finding the
// link of a click, ...) live under the single global __TROV_PAGE_HELPERS__, described at its end.
(function () {
  "use strict";

  // Two-label public suffixes under which a site's own name is the third label from the right.
  // The last three are static-site hosting services, where every user's site is its own "domain".
  var MULTI_PART_PUBLIC_SUFFIXES = Object.freeze([
    "co.uk", "org.uk", "ac.uk", "gov.uk",
    "com.au", "net.au", "org.au",
    "co.jp", "ne.jp", "or.jp",
    "co.kr", "co.in", "com.br", "com.cn", "com.tw", "com.hk", "com.sg",
    "github.io", "vercel.app", "netlify.app"
  ]);

  // The asset origin of packaged pages. A configured "local" address is a path under it.
  var PACKAGED_ORIGIN = "trov://localhost/";

  function currentConfig() {
    var config = window.trovConfig;
    return config && typeof config === "object" ? config : {};
  }

  // The configured start address as an absolute URL text, or null. A packaged page's address is a
  // path such as "index.html", which only means something under the packaged origin.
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

  function normalizePopupUrl(url) {
    if (url === undefined || (typeof url === "string" && url.trim() === "")) {
      return "about:blank";
    }
    return url;
  }

  // Reads window.open's feature text the lenient way engines do: "width = 500, height=600" and
  // "width=500 height=600" mean the same.
  function parseWindowFeatures(specs) {
    var features = Object.create(null);
    var parts = specs.replace(/\s*=\s*/g, "=").split(/[\s,]+/);
    for (var i = 0; i < parts.length; i++) {
      var part = parts[i];
      if (part === "") {
        continue;
      }
      var equals = part.indexOf("=");
      var key = (equals < 0 ? part : part.slice(0, equals)).toLowerCase();
      var value = (equals < 0 ? "" : part.slice(equals + 1)).toLowerCase();
      if (key !== "") {
        features[key] = value;
      }
    }
    return features;
  }

  function featureEnabled(features, key) {
    if (!(key in features)) {
      return false;
    }
    var value = features[key];
    return value !== "0" && value !== "no" && value !== "false";
  }

  function requestsPopupWindow(name, specs) {
    if (typeof specs !== "string") {
      return false;
    }
    var target = name === undefined || name === null ? "" : String(name).toLowerCase();
    if (target === "_self" || target === "_top" || target === "_parent") {
      return false;
    }
    var features = parseWindowFeatures(specs);
    if (featureEnabled(features, "noopener") || featureEnabled(features, "noreferrer")) {
      return false;
    }
    if ("popup" in features) {
      return featureEnabled(features, "popup");
    }
    var sizes = ["width", "height", "innerwidth", "innerheight"];
    for (var i = 0; i < sizes.length; i++) {
      if (sizes[i] in features && parseFloat(features[sizes[i]]) > 0) {
        return true;
      }
    }
    return false;
  }

  function platformText() {
    var nav = window.navigator || {};
    if (nav.userAgentData && typeof nav.userAgentData.platform === "string" && nav.userAgentData.platform) {
      return nav.userAgentData.platform;
    }
    if (typeof nav.platform === "string" && nav.platform) {
      return nav.platform;
    }
    return typeof nav.userAgent === "string" ? nav.userAgent : "";
  }

  // Linux web views get no separate sign-in windows: there the sign-in runs in the app window.
  function opensSignInPopups() {
    return platformText().toLowerCase().indexOf("linux") < 0;
  }

  function getRootDomain(hostname) {
    var host = hostname === undefined || hostname === null ? "" : String(hostname).toLowerCase();
    if (host === "") {
      return "";
    }
    var labels = host.split(".").filter(function (label) { return label !== ""; });
    if (labels.length === 0) {
      return "";
    }
    if (labels.length === 1) {
      return host;
    }
    var lastTwo = labels.slice(-2).join(".");
    if (labels.length >= 3 && MULTI_PART_PUBLIC_SUFFIXES.indexOf(lastTwo) >= 0) {
      return labels.slice(-3).join(".");
    }
    return lastTwo;
  }

  function createInternalUrlMatcher(pattern) {
    var regex = null;
    if (typeof pattern === "string" && pattern !== "") {
      try {
        regex = new RegExp(pattern);
      } catch (error) {
        console.warn("[Trov] Invalid internal_url_regex pattern:", error);
      }
    }
    return function isInternalUrl(url, baseUrl) {
      if (regex) {
        return regex.test(String(url));
      }
      var target;
      var base;
      try {
        base = new URL(String(baseUrl));
        target = new URL(String(url), base);
      } catch (error) {
        return false;
      }
      if (target.hostname === base.hostname) {
        return true;
      }
      var root = getRootDomain(target.hostname);
      return root !== "" && root === getRootDomain(base.hostname);
    };
  }

  // The nearest enclosing link of an event target; text nodes count through their parent.
  function closestAnchor(node) {
    var element = node && node.nodeType === 1 ? node : node && node.parentElement;
    if (!element || typeof element.closest !== "function") {
      return null;
    }
    return element.closest("a");
  }

  function anchorAddress(anchor) {
    var href = anchor.href;
    if (typeof href === "string") {
      return href;
    }
    // SVG links carry their address as an animated string.
    var raw = href && typeof href.baseVal === "string" ? href.baseVal : anchor.getAttribute("href");
    try {
      return new URL(raw, document.baseURI).href;
    } catch (error) {
      return raw || "";
    }
  }

  // Links that open in this page or a new one; a named target may address one of the page's own
  // frames, which the engine resolves.
  function routesLinkTarget(anchor) {
    var target = (anchor.getAttribute("target") || "").toLowerCase();
    return target === "" || target === "_blank" || target === "_new" || target === "_self";
  }

  // The internal test of the configured pattern, made again only when the pattern changes, so that
  // a click does not compile it (or warn about an invalid one) every time.
  var matcherPattern;
  var matcher = null;

  function isInternalUrl(url, baseUrl) {
    var pattern = currentConfig().internal_url_regex;
    if (matcher === null || pattern !== matcherPattern) {
      matcherPattern = pattern;
      matcher = createInternalUrlMatcher(pattern);
    }
    return matcher(url, baseUrl);
  }

  // The sign-in detection runs after these rules, so it is looked up when needed.
  function isSignInPopup(url, name) {
    return typeof window.isAuthPopup === "function" && window.isAuthPopup(url, name) === true;
  }

  // The absolute address that a window.open call should open as a real popup window, or null. Only
  // where sign-ins use popups and only for a call that asks for one: an http or https address that
  // is a sign-in, or (without new_window) one of the app's own site, the site being whatever is
  // internal against `siteBase` (no base, no own site). Relative addresses resolve against
  // `documentBase`.
  function popupWindowAddress(url, name, specs, documentBase, siteBase) {
    if (!opensSignInPopups() || !requestsPopupWindow(name, specs)) {
      return null;
    }
    var text = typeof url === "string" ? url.trim() : "";
    if (text === "" || text.charAt(0) === "#") {
      return null;
    }
    var target;
    try {
      target = new URL(text, documentBase);
    } catch (error) {
      return null;
    }
    if (target.protocol !== "http:" && target.protocol !== "https:") {
      return null;
    }
    if (isSignInPopup(target.href, name)) {
      return target.href;
    }
    var ownSite = currentConfig().new_window !== true && !!siteBase && isInternalUrl(target.href, siteBase);
    return ownSite ? target.href : null;
  }

  function handleProtocolLinkClick(event, openExternal) {
    if (!event || event.defaultPrevented || typeof openExternal !== "function") {
      return;
    }
    var anchor = closestAnchor(event.target);
    if (!anchor || !anchor.hasAttribute("href") || anchor.hasAttribute("download") || !routesLinkTarget(anchor)) {
      return;
    }
    var address = anchorAddress(anchor);
    if (!/^(mailto|tel):/i.test(address)) {
      return;
    }
    if (currentConfig().force_internal_navigation === true ||
        isInternalUrl(address, configuredSiteUrl() || window.location.href)) {
      return;
    }
    event.preventDefault();
    openExternal(address);
  }

  window.MULTI_PART_PUBLIC_SUFFIXES = MULTI_PART_PUBLIC_SUFFIXES;
  window.normalizePopupUrl = normalizePopupUrl;
  window.requestsPopupWindow = requestsPopupWindow;
  window.opensSignInPopups = opensSignInPopups;
  window.getRootDomain = getRootDomain;
  window.createInternalUrlMatcher = createInternalUrlMatcher;
  window.handleProtocolLinkClick = handleProtocolLinkClick;

  // The helpers shared by the later pieces. Each piece takes this object once, when it runs at
  // document start before any script of the page, so a page that later replaces the global does not
  // swap the helpers under it. A piece that finds it missing leaves out what depends on it.
  //   currentConfig()          window.trovConfig, or an empty object when there is none
  //   configuredSiteUrl()      the configured start address as an absolute URL text, or null
  //   isInternalUrl(url, base) the internal test of the configured internal_url_regex
  //   isSignInPopup(url, name) the sign-in detection's isAuthPopup, false while it is missing
  //   popupWindowAddress(url, name, specs, documentBase, siteBase)
  //                            the address a window.open call opens as a real popup, or null
  //   closestAnchor(node)      the link that encloses an event target, or null
  //   anchorAddress(anchor)    the absolute address of a link, SVG links included
  //   routesLinkTarget(anchor) whether the link's target is absent, _blank, _new or _self
  //   platformText()           the platform name the navigator reports
  window.__TROV_PAGE_HELPERS__ = Object.freeze({
    currentConfig: currentConfig,
    configuredSiteUrl: configuredSiteUrl,
    isInternalUrl: isInternalUrl,
    isSignInPopup: isSignInPopup,
    popupWindowAddress: popupWindowAddress,
    closestAnchor: closestAnchor,
    anchorAddress: anchorAddress,
    routesLinkTarget: routesLinkTarget,
    platformText: platformText
  });
})();
