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

  // Messages of the application's own channels: the text goes as it is and the reply comes back
  // as a text. Something other than a text is sent as such, for the native side to refuse.
  const posted = new Map();
  let nextPost = 1;
  listen.call(document, 'trov-shell-message-reply', function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const waiter = posted.get(id);
    if (!waiter) return;
    posted.delete(id);
    const answer = detail.slice(colon + 2);
    if (detail.charAt(colon + 1) === 'r') waiter.resolve(answer);
    else waiter.reject(new Error(answer));
  }, true);

  function post(channel, body) {
    return new PromiseClass(function (resolve, reject) {
      const id = nextPost++;
      posted.set(id, { resolve: resolve, reject: reject });
      const text = typeof body === 'string' ? 's' + body : 'x';
      dispatch.call(document, new CustomEventClass('trov-shell-message', { detail: id + ':' + String(channel) + ':' + text }));
    });
  }

  const metadata = Object.freeze({ currentWindow: Object.freeze({ label: __TROV_LABEL__ }) });
  Object.defineProperty(window, '__TROV_SHELL_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, post: post, metadata: metadata }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
