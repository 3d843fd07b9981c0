// The shell's page-side internals, in the page's own world of every frame: `invoke` hands a
// command to the relay of the shell's private world and waits for its one answer.
(function () {
  'use strict';
  if (window.__TROV_SHELL_INTERNALS__) return;
  // Keep the built-ins this file needs, so that a page that replaces them later cannot break calls.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const CustomEventClass = window.CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const PromiseClass = Promise;
  const pending = new Map();
  let nextId = 1;

  // Answers arrive as "<id>:<JSON>", the JSON being {"ok": true, "value": ...} or
  // {"ok": false, "error": "..."}.
  listen.call(document, 'trov-shell-reply', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    let answer;
    try {
      answer = parse(detail.slice(colon + 1));
    } catch (_) {
      waiter.reject('malformed answer');
      return;
    }
    if (answer.ok) waiter.resolve(answer.value);
    else waiter.reject(answer.error);
  }, true);

  function invoke(command, args, options) {
    return new PromiseClass(function (resolve, reject) {
      const id = nextId++;
      let detail;
      try {
        detail = id + ':' + stringify({ cmd: String(command), args: args === undefined ? {} : args, options: options || null });
      } catch (error) {
        reject('invalid args for command ' + command + ': ' + error);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      dispatch.call(document, new CustomEventClass('trov-shell-invoke', { detail: detail }));
    });
  }

  const metadata = Object.freeze({ currentWindow: Object.freeze({ label: __TROV_LABEL__ }) });
  Object.defineProperty(window, '__TROV_SHELL_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, metadata: metadata }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
