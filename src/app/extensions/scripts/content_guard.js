// Decides, in a content-script world, whether the content scripts of one manifest entry run in
// this document, for entries whose address patterns the engine cannot decide by itself (a port,
// an exact path, URL globs, frames matched by their creator's address). The shell gives every pattern as {schemes, host, subdomains, port,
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
  function decide(entry, address) {
    let url;
    try {
      url = new URL(address === undefined ? location.href : address);
    } catch (_) {
      return false;
    }
    const href = url.href;
    if (!entry.matches.some(function (pattern) { return matches(pattern, url); })) return false;
    if (entry.exclude_matches.some(function (pattern) { return matches(pattern, url); })) return false;
    if (entry.include_globs.length && !entry.include_globs.some(function (glob) { return test(glob, href); })) return false;
    return !entry.exclude_globs.some(function (glob) { return test(glob, href); });
  }

  function isLocal(href) {
    return /^about:(blank|srcdoc)([?#]|$)/.test(href);
  }

  // The address that decides for a frame without one of its own, or null. An about:blank or
  // about:srcdoc frame takes its creator's: the parent's, or the opener's for a top frame,
  // through any such frames above it. Only a creator of the frame's own origin can be read,
  // which is what makes it the creator. With `byOrigin`, data: and blob: frames count too, and
  // the frame is matched by its origin alone (its patterns name no path): its own origin, which
  // about: and blob: frames take from their creator, or its parent's where it has an opaque one.
  // This runs in the extension's world: the page's changes to its own globals do not reach it.
  function creatorAddress(byOrigin) {
    const href = location.href;
    const protocol = location.protocol;
    const local = isLocal(href);
    if (!local && !(byOrigin && (protocol === 'data:' || protocol === 'blob:'))) return null;
    if (byOrigin) {
      let origin = self.origin;
      if (origin === 'null') {
        const ancestors = location.ancestorOrigins;
        origin = ancestors && ancestors.length ? ancestors[0] : 'null';
      }
      return origin === 'null' ? null : origin + '/';
    }
    let frame = window;
    for (let depth = 0; depth < 32; depth++) {
      let creator;
      let address;
      try {
        creator = frame === frame.top ? frame.opener : frame.parent;
        if (!creator || creator === frame) return null;
        address = creator.location.href;
      } catch (_) {
        return null;
      }
      if (!isLocal(address)) return address;
      frame = creator;
    }
    return null;
  }

  // Whether the entry runs in this frame by its creator's address; `byOrigin` as above.
  function decideByCreator(entry, byOrigin) {
    const address = creatorAddress(byOrigin);
    return address !== null && decide(entry, address);
  }

  Object.defineProperty(globalThis, '__trovContentMatches', { value: decide });
  Object.defineProperty(globalThis, '__trovContentMatchesCreator', { value: decideByCreator });
})();
