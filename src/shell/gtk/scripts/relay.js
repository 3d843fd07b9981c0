// The relay, in the shell's private script world of every frame. Only scripts of this world can
// reach the native handler; the page asks through DOM events and never sees the secret. Calls
// and answers pass through as text, "<id>:<JSON>", untouched.
(function () {
  'use strict';
  const prefix = __TROV_SECRET__ + (window === window.top ? '1' : '0');
  const handler = window.webkit.messageHandlers.trovInvoke;

  function reply(id, answer) {
    document.dispatchEvent(new CustomEvent('trov-shell-reply', { detail: id + ':' + answer }));
  }

  document.addEventListener('trov-shell-invoke', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const id = detail.slice(0, detail.indexOf(':'));
    handler.postMessage(prefix + detail).then(
      function (answer) {
        reply(id, typeof answer === 'string' ? answer : '{"ok":false,"error":"no answer"}');
      },
      function (error) {
        reply(id, JSON.stringify({ ok: false, error: String((error && error.message) || error) }));
      });
  }, true);
})();
