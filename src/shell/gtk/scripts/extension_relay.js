// The relay of an extension page, in the shell's private world of its top frame. After each
// commit the reporter of this world (document_reporter.js) receives the token of its document
// when that document is of the extension's own origin, or the empty text when it gets none
// (`__trovRelayToken`, then `__trovRelayReady`); calls made before wait for the answer, and a
// document without a token is refused.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.trovExtensionPage;
  const waiting = [];
  const refusal = JSON.stringify({ ok: false, error: "This document is not the extension's" });

  function reply(id, answer) {
    document.dispatchEvent(new CustomEvent('trov-extension-reply', { detail: id + ':' + answer }));
  }

  function send(detail) {
    const colon = detail.indexOf(':');
    const id = detail.slice(0, colon);
    const token = window.__trovRelayToken;
    if (!token) {
      reply(id, refusal);
      return;
    }
    handler.postMessage(token + ':' + detail.slice(colon + 1)).then(function (answer) {
      reply(id, typeof answer === 'string' ? answer : '');
    }, function (error) {
      reply(id, JSON.stringify({ ok: false, error: String((error && error.message) || error) }));
    });
  }

  const previous = window.__trovRelayReady;
  window.__trovRelayReady = function () {
    if (previous) previous();
    waiting.splice(0).forEach(send);
  };

  document.addEventListener('trov-extension-call', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string' || detail.indexOf(':') < 0) return;
    if (window.__trovRelayToken === undefined) waiting.push(detail);
    else send(detail);
  }, true);
})();
