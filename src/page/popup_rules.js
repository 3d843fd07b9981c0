// Shared rules for window.open calls and links, used by every later piece of the page script.
// Runs in every frame at document start, in the page's own world. The names defined here are page
// globals on purpose: the subframe bridge and the main page bridge call them by name.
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

  function handleProtocolLinkClick(event, openExternal) {
    if (!event || event.defaultPrevented || typeof openExternal !== "function") {
      return;
    }
    var anchor = closestAnchor(event.target);
    if (!anchor || !anchor.hasAttribute("href") || anchor.hasAttribute("download")) {
      return;
    }
    var target = (anchor.getAttribute("target") || "").toLowerCase();
    if (target !== "" && target !== "_blank" && target !== "_new" && target !== "_self") {
      return;
    }
    var address = anchorAddress(anchor);
    if (!/^(mailto|tel):/i.test(address)) {
      return;
    }
    var config = currentConfig();
    if (config.force_internal_navigation === true) {
      return;
    }
    var base = configuredSiteUrl() || window.location.href;
    if (createInternalUrlMatcher(config.internal_url_regex)(address, base)) {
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
})();
