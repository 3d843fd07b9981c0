// The shell's page-side internals, in the page's own world of every frame. `invoke` posts a
// command straight to the native handler and gets its one answer as the reply. Each call carries
// the token of the document that makes it: the native side hands the top frame's document its
// token after each commit (`__trovShellDocument`), and accepts a call only with the token of the
// document it shows now. Calls made before the token arrives wait for it. Frames below the top
// never get one, so their calls are refused. The token is the document's own: all it allows is
// what that document may do anyway.
(function () {
  'use strict';
  if (window.__TROV_SHELL_INTERNALS__) return;
  // Keep the built-ins this file needs, so that a page that replaces them later cannot break or
  // overhear calls.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const CustomEventClass = window.CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const PromiseClass = Promise;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.trovInvoke;
  const postMessage = handler && handler.postMessage;
  let token = window === window.top ? undefined : '';
  const waiting = [];

  // Answers are JSON text, {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
  function send(text, resolve, reject) {
    apply(then, apply(postMessage, handler, [token + ':' + text]), [
      function (answer) {
        let result;
        try {
          result = parse(answer);
        } catch (_) {
          reject('malformed answer');
          return;
        }
        if (result && result.ok) resolve(result.value);
        else reject(result ? result.error : 'malformed answer');
      },
      function (error) {
        reject(String((error && error.message) || error));
      },
    ]);
  }

  function invoke(command, args, options) {
    return new PromiseClass(function (resolve, reject) {
      if (typeof postMessage !== 'function') {
        reject('the shell is not reachable');
        return;
      }
      let text;
      try {
        text = stringify({ cmd: String(command), args: args === undefined ? {} : args, options: options || null });
      } catch (error) {
        reject('invalid args for command ' + command + ': ' + error);
        return;
      }
      if (token === undefined) waiting[waiting.length] = [text, resolve, reject];
      else send(text, resolve, reject);
    });
  }

  define(window, '__trovShellDocument', {
    value: function (given) {
      token = typeof given === 'string' ? given : '';
      const queued = waiting.splice(0);
      for (let i = 0; i < queued.length; i++) send(queued[i][0], queued[i][1], queued[i][2]);
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });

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

  const metadata = freeze({ currentWindow: freeze({ label: __TROV_LABEL__ }) });
  define(window, '__TROV_SHELL_INTERNALS__', {
    value: freeze({ invoke: invoke, post: post, metadata: metadata }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
