// The relay of the application's message channels, in the shell's private script world of every
// frame, with the token of the top frame's document, which the reporter of this world receives
// after each commit (document_reporter.js). Messages sent before it arrives wait for it; those of
// a document that was refused a token go with none and are refused natively, as are those of
// frames below the top, which never get one.
// The page asks with "trov-shell-message" events, "<id>:<channel>:<s and the text, or x>", and
// gets "trov-shell-message-reply" events, "<id>:<r and the reply, or e and an error>".
(function () {
  'use strict';
  const channels = __TROV_CHANNELS__;
  const top = window === window.top;
  const waiting = [];

  function reply(id, answer) {
    document.dispatchEvent(new CustomEvent('trov-shell-message-reply', { detail: id + ':' + answer }));
  }

  function send(message) {
    const token = top ? window.__trovRelayToken || '' : '';
    window.webkit.messageHandlers[message.channel].postMessage(token + ':' + (top ? '1' : '0') + message.body).then(
      function (answer) {
        reply(message.id, typeof answer === 'string' ? 'r' + answer : 'e' + 'no answer');
      },
      function (error) {
        reply(message.id, 'e' + String((error && error.message) || error));
      });
  }

  const previous = window.__trovRelayReady;
  window.__trovRelayReady = function () {
    if (previous) previous();
    waiting.splice(0).forEach(send);
  };

  document.addEventListener('trov-shell-message', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const first = detail.indexOf(':');
    const second = first < 0 ? -1 : detail.indexOf(':', first + 1);
    if (second < 0) return;
    const message = { id: detail.slice(0, first), channel: detail.slice(first + 1, second), body: detail.slice(second + 1) };
    if (channels.indexOf(message.channel) < 0) {
      reply(message.id, 'eunknown channel');
      return;
    }
    if (top && window.__trovRelayToken === undefined) waiting.push(message);
    else send(message);
  }, true);
})();
