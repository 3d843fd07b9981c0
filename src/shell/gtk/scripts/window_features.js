// Tells the native side what a window.open call asks for just before the call, because the
// engine reports the features of the new window only after the window exists. The request goes
// to the relay of the shell's private world as a DOM event; only the top frame's relay passes it
// on, with its document's token, so frames below the top (of other origins, sandboxed) cannot set
// the features of the next window.
(function () {
  'use strict';
  if (window.__trovShellOpenWrapped) return;
  Object.defineProperty(window, '__trovShellOpenWrapped', { value: true });
  const open = window.open;
  if (typeof open !== 'function') return;
  // Kept now, so that a page that replaces them later cannot break the hand-over.
  const stringify = JSON.stringify;
  const CustomEventClass = window.CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const URLClass = URL;
  const doc = document;
  window.open = function (url, name, features) {
    try {
      let address = url === undefined || url === null || String(url).trim() === '' ? 'about:blank' : String(url);
      try {
        address = new URLClass(address, doc.baseURI).href;
      } catch (_) {}
      const detail = stringify({ url: address, features: typeof features === 'string' ? features : '' });
      dispatch.call(doc, new CustomEventClass('trov-shell-window-features', { detail: detail }));
    } catch (_) {}
    return open.apply(this, arguments);
  };
})();
