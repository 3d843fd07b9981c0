// Recognises sign-in addresses, so that link and window.open handling can keep a sign-in inside
// the app (where its cookies live) instead of sending it to the system browser. Runs in every frame
// at document start; the three functions are page globals used by the later pieces.
(function () {
  "use strict";

  // The shared helpers of the popup-address piece; without them only the page's own site counts as
  // this site.
  var helpers = window.__TROV_PAGE_HELPERS__;

  // Identity providers whose whole host is a sign-in. The account host of the large provider
  // exists under every country domain: .com, .de, .com.au, .co.jp and so on.
  var PROVIDER_HOST = /^accounts\.google\.(?:com|[a-z]{2}|com\.[a-z]{2}|co\.[a-z]{2})$/;
  var DIRECTORY_HOSTS = ["login.microsoftonline.com"];
  var VENDOR_ACCOUNT_HOST = "appleid.apple.com";
  var VENDOR_AUTH_PATH = /^\/auth(?:\/|$)/;
  var SOCIAL_HOST = /^(?:www\.)?facebook\.com$/;
  var SOCIAL_OAUTH_PATH = /^(?:\/[^/]+)?\/dialog\/oauth(?:\/|$)/;
  // Tenant sub-domains of enterprise single-sign-on vendors, such as acme.okta.com.
  var TENANT_HOST = /^(?!www\.)[a-z0-9-]+\.(?:okta|auth0)\.com$/;

  var SIGN_IN_PATHS = [
    /\/(?:oauth|oauth2|auth|authorize|signin|login|servicelogin)(?:\/|$)/,
    /\/saml2?\/(?:sso|acs|login|metadata|consume|redirect|callback|continue)/,
    /\/sso\/(?:saml|oidc|oauth|login|authorize|redirect|callback|acs|start|continue|metadata)/,
    /\/adfs\/ls\b/
  ];

  // Query parameters that only a sign-in protocol carries (OAuth, OpenID, SAML, WS-Federation).
  var SIGN_IN_PARAMETERS = [
    "client_id", "redirect_uri", "response_type", "code_challenge",
    "samlrequest", "samlresponse", "relaystate",
    "wtrealm", "wreply", "logintorp",
    "openid.mode", "openid.return_to"
  ];

  var SIGN_IN_WINDOW_NAMES = [
    "AppleAuthentication", "oauth2", "oauth", "auth-popup", "signin", "login", "Google-auth"
  ];

  function rootDomainOf(hostname) {
    if (typeof window.getRootDomain === "function") {
      return window.getRootDomain(hostname);
    }
    return String(hostname || "").toLowerCase();
  }

  function hostRootDomain(address) {
    try {
      return rootDomainOf(new URL(address).hostname);
    } catch (error) {
      return "";
    }
  }

  function isProviderAddress(host, path) {
    if (PROVIDER_HOST.test(host) || DIRECTORY_HOSTS.indexOf(host) >= 0 || TENANT_HOST.test(host)) {
      return true;
    }
    if (host === VENDOR_ACCOUNT_HOST && VENDOR_AUTH_PATH.test(path)) {
      return true;
    }
    return SOCIAL_HOST.test(host) && SOCIAL_OAUTH_PATH.test(path);
  }

  function hasSignInPath(path) {
    for (var i = 0; i < SIGN_IN_PATHS.length; i++) {
      if (SIGN_IN_PATHS[i].test(path)) {
        return true;
      }
    }
    return false;
  }

  function parameterNamesSite(value, sites) {
    var candidates = [value];
    try {
      var decoded = decodeURIComponent(value);
      if (decoded !== value) {
        candidates.push(decoded);
      }
    } catch (error) {
      // A value that is not valid percent-encoding is only tried as it is.
    }
    for (var i = 0; i < candidates.length; i++) {
      try {
        var parsed = new URL(candidates[i]);
        if ((parsed.protocol === "http:" || parsed.protocol === "https:") &&
            sites.indexOf(rootDomainOf(parsed.hostname)) >= 0) {
          return true;
        }
      } catch (error) {
        // Not an address.
      }
    }
    return false;
  }

  // A sign-in path on some other site is only a sign-in of this app when it is tied to this app:
  // both on the same site, or a sign-in protocol's parameters, or a return address back here.
  function signsInToThisSite(target, base) {
    var sites = [];
    var baseRoot = hostRootDomain(base);
    var configuredUrl = helpers ? helpers.configuredSiteUrl() : null;
    var configuredRoot = configuredUrl ? hostRootDomain(configuredUrl) : "";
    if (baseRoot !== "") {
      sites.push(baseRoot);
    }
    if (configuredRoot !== "") {
      sites.push(configuredRoot);
    }
    var targetRoot = rootDomainOf(target.hostname);
    if (targetRoot !== "" && sites.indexOf(targetRoot) >= 0) {
      return true;
    }
    var found = false;
    target.searchParams.forEach(function (value, name) {
      if (found) {
        return;
      }
      if (SIGN_IN_PARAMETERS.indexOf(name.toLowerCase()) >= 0 || parameterNamesSite(value, sites)) {
        found = true;
      }
    });
    return found;
  }

  function matchesAuthUrl(url, baseUrl) {
    if (url === undefined || url === null) {
      return false;
    }
    var base = baseUrl === undefined || baseUrl === null ? window.location.href : String(baseUrl);
    var target;
    try {
      target = new URL(String(url), base);
    } catch (error) {
      return false;
    }
    var host = target.hostname.toLowerCase();
    var path = target.pathname.toLowerCase();
    var matched = isProviderAddress(host, path) ||
        (hasSignInPath(path) && signsInToThisSite(target, base));
    if (matched) {
      console.log("[Trov] OAuth URL detected:", String(url));
    }
    return matched;
  }

  function isAuthLink(url) {
    return matchesAuthUrl(url);
  }

  function isAuthPopup(url, name) {
    if (typeof name === "string" && SIGN_IN_WINDOW_NAMES.indexOf(name) >= 0) {
      return true;
    }
    return matchesAuthUrl(url);
  }

  window.matchesAuthUrl = matchesAuthUrl;
  window.isAuthLink = isAuthLink;
  window.isAuthPopup = isAuthPopup;
})();
