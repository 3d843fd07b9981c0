// Tells the native side which document this is, from the shell's private script world of the top
// frame, where page scripts cannot reach. After each commit the native side hands the document
// shown a key (`__trovCommitted`); this answers with the key and the address the document knows
// itself by, taken when it started, before any page script ran, or when it was shown again from
// the back-forward cache. The reply is the document's token, or the empty text when the native
// side refused to bind it; the relays of this world read it as `__trovRelayToken` and are told
// through `__trovRelayReady`. The key itself (`__trovCommitKey`) names only the web view.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.trovDocument;
  let address = location.href;

  function settle(token) {
    window.__trovRelayToken = typeof token === 'string' ? token : '';
    if (window.__trovRelayReady) window.__trovRelayReady();
  }

  addEventListener('pageshow', function (event) {
    if (!event.isTrusted || !event.persisted) return;
    // The same document again, as it is now; the token it had is void, and the next one follows.
    address = location.href;
    window.__trovRelayToken = undefined;
  }, true);

  window.__trovCommitted = function (key) {
    // What needs to name no more than this web view may use the key at once.
    window.__trovCommitKey = key;
    handler.postMessage(key + ':' + address).then(settle, function () { settle(''); });
  };
})();
