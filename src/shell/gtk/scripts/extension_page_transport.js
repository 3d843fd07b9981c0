// The transport of an extension page, in the page's own world: calls go as DOM events to the
// relay in the shell's private world, which alone can reach the native handler. Calls and answers
// pass as text, "<id>:<text>". The extension API takes the transport over.
(function () {
  'use strict';
  const pending = new Map();
  const CustomEventClass = window.CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  let nextId = 1;

  listen.call(document, 'trov-extension-reply', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    waiter(detail.slice(colon + 1));
  }, true);

  function post(text) {
    return new Promise(function (resolve) {
      const id = nextId++;
      pending.set(id, resolve);
      dispatch.call(document, new CustomEventClass('trov-extension-call', { detail: id + ':' + text }));
    });
  }

  Object.defineProperty(globalThis, '__trovExtensionTransport', {
    value: Object.freeze({ post: post }),
    configurable: true,
  });
})();
