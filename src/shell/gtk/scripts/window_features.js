// Tells the native side what a window.open call asks for just before the call, because the
// engine reports the features of the new window only after the window exists.
(function () {
  'use strict';
  if (window.__trovShellOpenWrapped) return;
  Object.defineProperty(window, '__trovShellOpenWrapped', { value: true });
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trovWindowFeatures;
  const open = window.open;
  if (!handler || typeof open !== 'function') return;
  window.open = function (url, name, features) {
    try {
      let address = url === undefined || url === null || String(url).trim() === '' ? 'about:blank' : String(url);
      try {
        address = new URL(address, document.baseURI).href;
      } catch (_) {}
      handler.postMessage(JSON.stringify({ url: address, features: typeof features === 'string' ? features : '' }));
    } catch (_) {}
    return open.apply(this, arguments);
  };
})();
