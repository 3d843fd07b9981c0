"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { createPage } = require("./harness.js");

function page(config, url) {
  return createPage({
    url: url || "https://app.example.com/home",
    config: config || { url: "https://app.example.com/", url_type: "web" }
  }).load(["popup_rules", "sign_in_detection"]);
}

test("identity provider hosts are sign-ins wherever they are linked from", () => {
  const env = page();
  const cases = [
    ["https://accounts.google.com/o/oauth2/v2/auth", true],
    ["https://accounts.google.com/", true],
    ["https://accounts.google.de/", true],
    ["https://accounts.google.com.au/", true],
    ["https://accounts.google.co.jp/", true],
    ["https://accounts.google.example.com/", false],
    ["https://login.microsoftonline.com/common/whatever", true],
    ["https://appleid.apple.com/auth/authorize", true],
    ["https://appleid.apple.com/auth", true],
    ["https://appleid.apple.com/account", false],
    ["https://appleid.apple.com/authx", false],
    ["https://www.facebook.com/dialog/oauth?x=1", true],
    ["https://facebook.com/v18.0/dialog/oauth", true],
    ["https://facebook.com/a/b/dialog/oauth", false],
    ["https://facebook.com/dialog/oauthx", false],
    ["https://acme.okta.com/app", true],
    ["https://my-tenant.auth0.com/u", true],
    ["https://www.okta.com/pricing", false],
    ["https://github.com/features", false]
  ];
  for (const [url, expected] of cases) {
    assert.equal(env.window.matchesAuthUrl(url), expected, url);
  }
});

test("a sign-in path counts only when it signs in to this site", () => {
  const env = page();
  const own = encodeURIComponent("https://app.example.com/callback");
  const cases = [
    ["https://other.org/login", false],
    ["https://other.org/login?client_id=abc", true],
    ["https://app.example.com/login-tips", false],
    ["https://app.example.com/login", true],
    ["https://id.example.com/signin/", true],
    ["https://other.org/oauth/authorize?redirect_uri=" + own, true],
    ["https://other.org/oauth/authorize?next=" + own, true],
    ["https://other.org/oauth/authorize?next=" + encodeURIComponent(own), true],
    ["https://other.org/oauth/authorize?next=https%3A%2F%2Felse.org%2F", false],
    ["https://other.org/saml2/sso?SAMLRequest=x", true],
    ["https://app.example.com/saml/acs", true],
    ["https://app.example.com/sso/oidc/start", true],
    ["https://app.example.com/adfs/ls/?wa=1", true],
    ["https://app.example.com/adfs/lsx", false],
    ["https://other.org/LOGIN?OPENID.MODE=checkid", true],
    ["https://app.example.com/blog/authors", false],
    ["not a url at all", false]
  ];
  for (const [url, expected] of cases) {
    assert.equal(env.window.matchesAuthUrl(url), expected, url);
  }
});

test("the configured site counts as this site even when the page is elsewhere", () => {
  const env = page({ url: "https://app.example.com/", url_type: "web" }, "https://elsewhere.net/page");
  assert.equal(env.window.matchesAuthUrl("https://id.example.com/login"), true);
  assert.equal(env.window.matchesAuthUrl("https://elsewhere.net/login"), true);
  assert.equal(env.window.matchesAuthUrl("https://third.org/login"), false);
});

test("a packaged page's configured address is its packaged origin", () => {
  const env = page({ url: "index.html", url_type: "local" }, "trov://localhost/index.html");
  assert.equal(env.window.matchesAuthUrl("trov://localhost/login"), true);
  assert.equal(env.window.matchesAuthUrl("https://third.org/login"), false);
});

test("a detected sign-in is logged", () => {
  const env = page();
  env.window.matchesAuthUrl("https://accounts.google.com/");
  assert.deepEqual(env.logs.log, [["[Trov] OAuth URL detected:", "https://accounts.google.com/"]]);
});

test("isAuthPopup knows the sign-in window names exactly", () => {
  const env = page();
  const cases = [
    ["https://third.org/", "AppleAuthentication", true],
    ["https://third.org/", "oauth2", true],
    ["https://third.org/", "oauth", true],
    ["https://third.org/", "auth-popup", true],
    ["https://third.org/", "signin", true],
    ["https://third.org/", "login", true],
    ["https://third.org/", "Google-auth", true],
    ["https://third.org/", "LOGIN", false],
    ["https://third.org/", "", false],
    ["https://accounts.google.com/", "whatever", true]
  ];
  for (const [url, name, expected] of cases) {
    assert.equal(env.window.isAuthPopup(url, name), expected, name);
  }
  assert.equal(env.window.isAuthLink("https://login.microsoftonline.com/"), true);
  assert.equal(env.window.isAuthLink("https://third.org/"), false);
});
