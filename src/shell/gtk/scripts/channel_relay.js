// The relay of the application's message channels, in the shell's private script world of every
// frame, beside the relay of the page commands and sharing its token: the native side tells the
// top frame's relay the token of its document after each commit. Messages sent before it arrives
// wait for it. Frames below the top never get one, and their messages are refused natively.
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
    if (top && !window.__trovRelayToken) waiting.push(message);
    else send(message);
  }, true);
})();
