// The shell's page-side internals, in the page's own world of every frame. `invoke` posts a
// command straight to the native handler and gets its one answer as the reply. Each call carries
// the token of the document that makes it: once the top frame's document has reported itself from
// the shell's private world (document_reporter.js), the native side hands the page's world the
// token bound to the address it reported (`__trovShellDocument`), and accepts a call only with the
// token of the document it shows now. The hand-over may reach a later document of the web view,
// so the internals take a token only for the address their own document started with (or was
// shown again at from the back-forward cache), and none older than the one they hold. Calls made
// before the token arrives wait for it; a document refused a token sends none, and frames below
// the top never get one, so their calls are refused. The token is the document's own: all it
// allows is what that document may do anyway.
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
  const reject = Promise.reject;
  const StringClass = String;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.trovInvoke;
  const postMessage = handler && handler.postMessage;
  const top = window === window.top;
  let token = top ? undefined : '';
  let waiting = [];
  // The address this document knows itself by, and the number of the commit whose token it holds.
  let address = location.href;
  let bound = 0;

  // The reply is the JSON text of the command's value, or null; a refusal or failure rejects it
  // with an error whose message the call's promise is rejected with.
  function settle(answer) {
    return answer === null ? null : parse(answer);
  }

  // The native side reads nothing of a call from no current document, so its refusal does not
  // name the command; it is named here.
  function refusal(command) {
    return 'Command ' + command + ' not allowed by ACL';
  }

  function send(command, text) {
    // A frame below the top, or a document that was refused a token: nothing to ask.
    if (token === '') return apply(reject, PromiseClass, [refusal(command)]);
    return apply(then, apply(postMessage, handler, [token + ':' + text]), [settle, function (error) {
      const message = StringClass((error && error.message) || error);
      throw message === 'not allowed by ACL' ? refusal(command) : message;
    }]);
  }

  // The options of a call ask nothing of the native side, so they stay here.
  function invoke(command, args) {
    if (typeof postMessage !== 'function') return apply(reject, PromiseClass, ['the shell is not reachable']);
    let text;
    const name = StringClass(command);
    try {
      text = stringify({ cmd: name, args: args === undefined ? {} : args });
    } catch (error) {
      return apply(reject, PromiseClass, ['invalid args for command ' + command + ': ' + error]);
    }
    if (token !== undefined) return send(name, text);
    return new PromiseClass(function (resolve) {
      waiting[waiting.length] = function () {
        resolve(send(name, text));
      };
    });
  }

  if (top) {
    apply(listen, window, ['pageshow', function (event) {
      if (!event.isTrusted || !event.persisted) return;
      // The same document again: its token is void, and calls wait for the next one.
      address = location.href;
      token = undefined;
    }, true]);
  }

  define(window, '__trovShellDocument', {
    value: function (given, reported, commit) {
      if (!top || reported !== address || !(commit > bound)) return;
      bound = commit;
      token = typeof given === 'string' ? given : '';
      const queued = waiting;
      waiting = [];
      for (let i = 0; i < queued.length; i++) queued[i]();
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
