// Decides, in a content-script world, whether the content scripts of one manifest entry run in
// this document, for entries whose address patterns the engine cannot decide by itself (a port,
// an exact path, URL globs). The shell gives every pattern as {schemes, host, subdomains, port,
// path}, path being a regular expression for the path and query.
(function () {
  'use strict';
  if (globalThis.__trovContentMatches) return;
  const defaultPorts = { 'http:': 80, 'https:': 443, 'ws:': 80, 'wss:': 443, 'ftp:': 21 };

  function matches(pattern, url) {
    if (pattern.schemes.indexOf(url.protocol.slice(0, -1)) < 0) return false;
    if (url.protocol !== 'file:') {
      const host = url.hostname.toLowerCase();
      if (pattern.host && host !== pattern.host && !(pattern.subdomains && host.endsWith('.' + pattern.host))) return false;
      if (pattern.port !== null) {
        const port = url.port ? Number(url.port) : defaultPorts[url.protocol];
        if (port !== pattern.port) return false;
      }
    }
    return new RegExp(pattern.path).test(url.pathname + url.search);
  }

  function test(source, text) {
    return new RegExp(source).test(text);
  }

  // entry: {matches, exclude_matches, include_globs, exclude_globs}; globs as regular expressions.
  function decide(entry) {
    let url;
    try {
      url = new URL(location.href);
    } catch (_) {
      return false;
    }
    const href = url.href;
    if (!entry.matches.some(function (pattern) { return matches(pattern, url); })) return false;
    if (entry.exclude_matches.some(function (pattern) { return matches(pattern, url); })) return false;
    if (entry.include_globs.length && !entry.include_globs.some(function (glob) { return test(glob, href); })) return false;
    return !entry.exclude_globs.some(function (glob) { return test(glob, href); });
  }

  Object.defineProperty(globalThis, '__trovContentMatches', { value: decide });
})();
