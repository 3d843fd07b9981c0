// What the top frame's window.open asks for, passed on from the shell's private script world of
// every frame: only scripts of this world can reach the native handler, and only the top frame's
// relay passes a request on, with its document's token, so that the native side knows it comes
// from the current document of this web view. Other frames' requests stop here. The reporter of
// this world receives the token after each commit (`__trovRelayToken`, document_reporter.js).
(function () {
  'use strict';
  const top = window === window.top;
  const features = window.webkit.messageHandlers.trovWindowFeatures;
  document.addEventListener('trov-shell-window-features', function (event) {
    const detail = event.detail;
    if (!top || !window.__trovRelayToken || typeof detail !== 'string') return;
    features.postMessage(window.__trovRelayToken + ':' + detail);
  }, true);
})();
