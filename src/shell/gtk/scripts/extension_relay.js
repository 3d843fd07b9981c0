// The relay of an extension page, in the shell's private world of its top frame. The native side
// tells it a token after each commit of a document of the extension's own origin
// (`__trovExtensionToken`); calls made before wait for it, and a document of any other origin
// never gets one, so its calls go nowhere.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.trovExtensionPage;
  const waiting = [];

  function reply(id, answer) {
    document.dispatchEvent(new CustomEvent('trov-extension-reply', { detail: id + ':' + answer }));
  }

  function send(detail) {
    const colon = detail.indexOf(':');
    const id = detail.slice(0, colon);
    handler.postMessage(window.__trovExtensionToken + ':' + detail.slice(colon + 1)).then(function (answer) {
      reply(id, typeof answer === 'string' ? answer : '');
    }, function (error) {
      reply(id, JSON.stringify({ ok: false, error: String((error && error.message) || error) }));
    });
  }

  window.__trovExtensionReady = function () {
    waiting.splice(0).forEach(send);
  };

  document.addEventListener('trov-extension-call', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string' || detail.indexOf(':') < 0) return;
    if (!window.__trovExtensionToken) waiting.push(detail);
    else send(detail);
  }, true);
})();
