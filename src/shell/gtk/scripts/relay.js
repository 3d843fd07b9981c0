// The relay, in the shell's private script world of every frame. Only scripts of this world can
// reach the native handler; the page asks through DOM events. The native side tells the top
// frame's relay a token of its web view after each page commit (`__trovRelayToken`); calls
// made before it arrives wait for it. Frames below the top never get one, and their calls are
// refused. Calls and answers pass through as text, "<id>:<JSON>", untouched.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.trovInvoke;
  const top = window === window.top;
  const waiting = [];

  function reply(id, answer) {
    document.dispatchEvent(new CustomEvent('trov-shell-reply', { detail: id + ':' + answer }));
  }

  function send(detail) {
    const id = detail.slice(0, detail.indexOf(':'));
    const token = top ? window.__trovRelayToken || '' : '';
    handler.postMessage(token + ':' + (top ? '1' : '0') + detail).then(
      function (answer) {
        reply(id, typeof answer === 'string' ? answer : '{"ok":false,"error":"no answer"}');
      },
      function (error) {
        reply(id, JSON.stringify({ ok: false, error: String((error && error.message) || error) }));
      });
  }

  window.__trovRelayReady = function () {
    waiting.splice(0).forEach(send);
  };

  // What the top frame's window.open asks for, passed on with the token so that the native side
  // knows it comes from the current document of this web view; other frames' requests stop here.
  const features = window.webkit.messageHandlers.trovWindowFeatures;
  document.addEventListener('trov-shell-window-features', function (event) {
    const detail = event.detail;
    if (!top || !window.__trovRelayToken || typeof detail !== 'string') return;
    features.postMessage(window.__trovRelayToken + ':' + detail);
  }, true);

  document.addEventListener('trov-shell-invoke', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string' || detail.indexOf(':') < 0) return;
    if (top && !window.__trovRelayToken) waiting.push(detail);
    else send(detail);
  }, true);
})();
