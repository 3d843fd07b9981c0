// The relay, in the shell's private script world of every frame. Only scripts of this world can
// reach the native handler; the page asks through DOM events and never sees the secret.
(function () {
  'use strict';
  const secret = __TROV_SECRET__;
  const handler = window.webkit.messageHandlers.trovInvoke;
  const top = window === window.top;

  function reply(id, answer) {
    document.dispatchEvent(new CustomEvent('trov-shell-reply', { detail: JSON.stringify(Object.assign({ id: id }, answer)) }));
  }

  document.addEventListener('trov-shell-invoke', function (event) {
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!request || typeof request !== 'object' || typeof request.cmd !== 'string') return;
    const id = request.id;
    const message = JSON.stringify({ secret: secret, cmd: request.cmd, args: request.args, top: top });
    handler.postMessage(message).then(
      function (answer) {
        reply(id, answer && typeof answer === 'object' ? answer : { ok: false, error: 'no answer' });
      },
      function (error) {
        reply(id, { ok: false, error: String((error && error.message) || error) });
      });
  }, true);
})();
