// What the top frame's window.open asks for, passed on from the shell's private script world of
// every frame: only scripts of this world can reach the native handler, and only the top frame's
// relay passes a request on, with its document's token or its commit's key, so that the native
// side knows it comes from the current document of this web view. Other frames' requests stop
// here. The reporter of this world receives both after each commit (`__trovCommitKey`, then
// `__trovRelayToken`, document_reporter.js).
(function () {
  'use strict';
  const top = window === window.top;
  const features = window.webkit.messageHandlers.trovWindowFeatures;
  document.addEventListener('trov-shell-window-features', function (event) {
    const detail = event.detail;
    // The features name no more than the web view they open from, so the commit's key serves
    // until the token arrives: a page may open a window as soon as it starts.
    const sender = window.__trovRelayToken || window.__trovCommitKey;
    if (!top || !sender || typeof detail !== 'string') return;
    features.postMessage(sender + ':' + detail);
  }, true);
})();
