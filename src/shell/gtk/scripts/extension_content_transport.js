// The transport of an extension's content scripts, in the extension's own script world: only
// that world reaches the message handler registered for it. The extension API takes it over.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers[__TROV_CHANNEL__];
  if (!handler) return;
  Object.defineProperty(globalThis, '__trovExtensionTransport', {
    value: Object.freeze({ post: function (text) { return handler.postMessage(text); } }),
    configurable: true,
  });
})();
