// The transport of an extension's content scripts, in the extension's own script world: only
// that world reaches the message handler registered for it. The extension API takes it over.
//
// Related web views (a popup and its opener) share one content manager, so the handler cannot
// tell which of them a message comes from. Every message therefore carries the token of the
// document its tab shows: after each commit the native side tells the top frame's world that
// token (`__trovContentReady`), and frames below ask the top frame for it. The token names a tab
// and its current document, nothing more: it reaches the subframe through a message that the
// subframe's page may see too, and lets nobody but this world's scripts call the handler.
// Calls made before the token is known wait for it.
(function () {
  'use strict';
  const channel = __TROV_CHANNEL__;
  const handler = window.webkit.messageHandlers[channel];
  if (!handler) return;
  const top = window === window.top;
  const post = handler.postMessage.bind(handler);
  const listen = EventTarget.prototype.addEventListener;
  const waiting = [];
  const askers = [];
  let token;

  function send(item) {
    post(token + ':' + item.text).then(item.resolve, item.reject);
  }

  function answer(source) {
    try {
      source.postMessage({ trovContentToken: channel, token: token }, '*');
    } catch (_) {
      // A frame that went away asks no more.
    }
  }

  function ready(given) {
    if (typeof given !== 'string' || !given) return;
    token = given;
    waiting.splice(0).forEach(send);
    askers.splice(0).forEach(answer);
  }

  // Whether `source` is a frame somewhere below this window.
  function below(frames, source, depth) {
    if (depth > 32) return false;
    for (let i = 0; i < frames.length; i++) {
      const frame = frames[i];
      if (frame === source || below(frame, source, depth + 1)) return true;
    }
    return false;
  }

  if (top) {
    Object.defineProperty(window, '__trovContentReady', { value: ready, configurable: true });
    ready(window.__trovContentToken);
    listen.call(window, 'message', function (event) {
      const data = event.data;
      if (!data || typeof data !== 'object' || data.trovContentAsk !== channel || !below(window, event.source, 0)) return;
      if (token) answer(event.source);
      else askers.push(event.source);
    }, true);
  } else {
    listen.call(window, 'message', function (event) {
      const data = event.data;
      if (token || event.source !== window.top || !data || typeof data !== 'object' || data.trovContentToken !== channel) return;
      ready(data.token);
    }, true);
    window.top.postMessage({ trovContentAsk: channel }, '*');
  }

  Object.defineProperty(globalThis, '__trovExtensionTransport', {
    value: Object.freeze({
      post: function (text) {
        return new Promise(function (resolve, reject) {
          const item = { text: String(text), resolve: resolve, reject: reject };
          if (token) send(item);
          else waiting.push(item);
        });
      },
    }),
    configurable: true,
  });
})();
