// The extension API of one context, an extension page or the content scripts of one frame, as
// `chrome` and `browser`. Calls go to the shell through the transport that the shell put into
// this script's world just before it; every asynchronous method takes a callback or returns a
// promise. The shell fills in `__TROV_EXTENSION_SETUP__`: {kind: "page" or "content", id,
// baseUrl, manifest, manifestVersion, messages, uiLanguage, permissions}.
(function (setup) {
  'use strict';
  const transport = globalThis.__trovExtensionTransport;
  try {
    delete globalThis.__trovExtensionTransport;
  } catch (_) {
    // A transport that cannot be removed still works.
  }
  if (!transport || typeof transport.post !== 'function' || globalThis.chrome && globalThis.chrome.runtime && globalThis.chrome.runtime.id) return;
  // A page the extension's view was led to elsewhere gets nothing of the extension.
  if (setup.kind === 'page' && !String(location.href).startsWith(setup.baseUrl)) return;

  // Keep the built-ins this file needs, so that a page that replaces them later cannot break calls.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseClass = Promise;
  const post = transport.post;
  const content = setup.kind === 'content';
  const frameId = content && window !== window.top ? 1 + Math.floor(Math.random() * 2147483646) : 0;
  const noop = function () {};
  let lastError;

  function request(body) {
    body.frame = frameId;
    body.url = String(location.href);
    return PromiseClass.resolve(post(stringify(body))).then(function (text) {
      const answer = typeof text === 'string' ? parse(text) : null;
      if (!answer || typeof answer !== 'object') throw new Error('The shell did not answer');
      if (!answer.ok) throw new Error(String(answer.error));
      return answer.value;
    });
  }

  function call(namespace, method, args) {
    return request({ type: 'call', ns: namespace, method: method, args: args });
  }

  function report(error) {
    if (typeof console !== 'undefined') console.error(error);
  }

  // Runs `callback` with lastError set while it runs, as extensions expect.
  function withLastError(message, callback, args) {
    lastError = { message: message };
    try {
      callback.apply(null, args || []);
    } finally {
      lastError = undefined;
    }
  }

  // Splits off a trailing callback; without one the method answers a promise.
  function settle(promise, callback) {
    if (typeof callback !== 'function') return promise;
    promise.then(function (value) {
      callback(value);
    }, function (error) {
      withLastError(error && error.message || String(error), callback);
    });
    return undefined;
  }

  function asyncMethod(run) {
    return function () {
      const args = Array.prototype.slice.call(arguments);
      const callback = args.length && typeof args[args.length - 1] === 'function' ? args.pop() : undefined;
      let promise;
      try {
        promise = PromiseClass.resolve(run.apply(null, args));
      } catch (error) {
        promise = PromiseClass.reject(error);
      }
      return settle(promise, callback);
    };
  }

  function remote(namespace, method, shape) {
    return asyncMethod(function () {
      const args = Array.prototype.slice.call(arguments).map(function (value) {
        return value === undefined ? null : value;
      });
      const result = call(namespace, method, args);
      return shape ? result.then(shape) : result;
    });
  }

  // ---- events ----

  const listeners = new Map();
  // What namespaces do with events of their own types, by type.
  const eventHandlers = new Map();
  let listening = false;

  function makeEvent(name, onAdd) {
    const list = [];
    listeners.set(name, list);
    return Object.freeze({
      addListener: function (listener) {
        if (typeof listener !== 'function') throw new TypeError('A listener must be a function');
        if (list.indexOf(listener) < 0) list.push(listener);
        (onAdd || startListening)();
      },
      removeListener: function (listener) {
        const at = list.indexOf(listener);
        if (at >= 0) list.splice(at, 1);
      },
      hasListener: function (listener) {
        return list.indexOf(listener) >= 0;
      },
      hasListeners: function () {
        return list.length > 0;
      },
    });
  }

  function fire(name, args) {
    for (const listener of (listeners.get(name) || []).slice()) {
      try {
        listener.apply(null, args);
      } catch (error) {
        report(error);
      }
    }
  }

  function startListening() {
    if (listening) return;
    listening = true;
    request({ type: 'listen' }).then(function (events) {
      listening = false;
      // No list: the shell let this context go, or another request took its place.
      if (!Array.isArray(events)) return;
      for (const event of events) {
        try {
          dispatch(event);
        } catch (error) {
          report(error);
        }
      }
      startListening();
    }, function () {
      listening = false;
    });
  }

  function dispatch(event) {
    if (event.type === 'event') {
      fire(event.name, event.args || []);
      if (event.name === 'storage.onChanged') fire('storage.' + event.args[1] + '.onChanged', [event.args[0]]);
    } else if (event.type === 'message') {
      deliverMessage(event);
    } else if (event.type === 'connect') {
      const port = makePort(event.port, event.name, event.sender);
      fire('runtime.onConnect', [port]);
    } else if (event.type === 'portMessage') {
      const port = ports.get(event.port);
      if (port) port.receive(event.message);
    } else if (event.type === 'portDisconnect') {
      const port = ports.get(event.port);
      if (port) port.closed(event.error);
    } else if (eventHandlers.has(event.type)) {
      eventHandlers.get(event.type)(event);
    }
  }

  // ---- one-time messages ----

  function respond(id, body) {
    body.type = 'respond';
    body.id = id;
    request(body).catch(noop);
  }

  function deliverMessage(event) {
    let answered = false;
    let later = false;
    function sendResponse(value) {
      if (answered) return;
      answered = true;
      respond(event.id, { value: value === undefined ? null : value });
    }
    for (const listener of (listeners.get('runtime.onMessage') || []).slice()) {
      let result;
      try {
        result = listener(event.message, event.sender, sendResponse);
      } catch (error) {
        report(error);
        continue;
      }
      if (result === true) {
        later = true;
      } else if (result && typeof result.then === 'function') {
        later = true;
        // A promise that is rejected fails the sender's call with its message.
        result.then(sendResponse, function (error) {
          if (answered) return;
          answered = true;
          const message = error && typeof error.message === 'string' ? error.message : String(error);
          respond(event.id, { error: message });
        });
      }
    }
    if (!answered && !later) {
      answered = true;
      respond(event.id, { declined: true });
    }
  }

  // sendMessage([extensionId,] message [, options] [, callback])
  function sendMessage() {
    const args = Array.prototype.slice.call(arguments);
    const callback = args.length && typeof args[args.length - 1] === 'function' ? args.pop() : undefined;
    let target = null;
    if (args.length >= 3 || (args.length === 2 && (typeof args[0] === 'string' || args[0] === null))) target = args.shift();
    const message = args[0];
    const promise = target && target !== setup.id
      ? PromiseClass.reject(new Error('Could not establish connection. Receiving end does not exist.'))
      : call('runtime', 'sendMessage', [message === undefined ? null : message]);
    if (typeof callback !== 'function') {
      return promise.then(function (answer) {
        return answer && answer.responded ? answer.value : undefined;
      });
    }
    promise.then(function (answer) {
      if (answer && answer.responded) callback(answer.value);
      else withLastError('The message port closed before a response was received.', callback);
    }, function (error) {
      withLastError(error.message, callback);
    });
    return undefined;
  }

  // ---- ports ----

  const ports = new Map();

  function localEvent() {
    const list = [];
    return {
      api: Object.freeze({
        addListener: function (listener) {
          if (typeof listener === 'function' && list.indexOf(listener) < 0) list.push(listener);
        },
        removeListener: function (listener) {
          const at = list.indexOf(listener);
          if (at >= 0) list.splice(at, 1);
        },
        hasListener: function (listener) {
          return list.indexOf(listener) >= 0;
        },
      }),
      fire: function (args) {
        for (const listener of list.slice()) {
          try {
            listener.apply(null, args);
          } catch (error) {
            report(error);
          }
        }
      },
    };
  }

  function makePort(id, name, sender) {
    const onMessage = localEvent();
    const onDisconnect = localEvent();
    let connected = true;
    const port = {
      name: name,
      onMessage: onMessage.api,
      onDisconnect: onDisconnect.api,
      postMessage: function (message) {
        if (!connected) throw new Error('Attempting to use a disconnected port object');
        call('port', 'postMessage', [id, message === undefined ? null : message]).catch(report);
      },
      disconnect: function () {
        if (!connected) return;
        connected = false;
        ports.delete(id);
        call('port', 'disconnect', [id]).catch(noop);
      },
    };
    if (sender) port.sender = sender;
    ports.set(id, {
      receive: function (message) {
        onMessage.fire([message, port]);
      },
      closed: function (error) {
        connected = false;
        ports.delete(id);
        if (error) {
          lastError = { message: error };
          try {
            onDisconnect.fire([port]);
          } finally {
            lastError = undefined;
          }
        } else {
          onDisconnect.fire([port]);
        }
      },
    });
    return port;
  }

  // connect([extensionId,] [connectInfo])
  function connect() {
    const args = Array.prototype.slice.call(arguments);
    if (typeof args[0] === 'string' || args[0] === null || (args.length > 1 && args[0] === undefined)) args.shift();
    const info = args[0] && typeof args[0] === 'object' ? args[0] : {};
    const name = typeof info.name === 'string' ? info.name : '';
    const id = 'p' + Date.now().toString(36) + Math.random().toString(36).slice(2);
    const port = makePort(id, name);
    startListening();
    call('runtime', 'connect', [id, name]).catch(function (error) {
      const entry = ports.get(id);
      if (entry) entry.closed(error.message);
    });
    return port;
  }

  // ---- i18n ----

  const predefined = {
    '@@extension_id': setup.id,
    '@@ui_locale': String(setup.uiLanguage).replace('-', '_'),
    '@@bidi_dir': 'ltr',
    '@@bidi_reversed_dir': 'rtl',
    '@@bidi_start_edge': 'left',
    '@@bidi_end_edge': 'right',
  };

  function getMessage(name, substitutions) {
    const key = String(name).toLowerCase();
    if (Object.prototype.hasOwnProperty.call(predefined, key)) return predefined[key];
    const entry = Object.prototype.hasOwnProperty.call(setup.messages, key) ? setup.messages[key] : null;
    if (!entry || typeof entry.message !== 'string') return '';
    let values = substitutions === undefined || substitutions === null ? [] : Array.isArray(substitutions) ? substitutions : [substitutions];
    values = values.slice(0, 9).map(String);
    const placeholders = {};
    if (entry.placeholders && typeof entry.placeholders === 'object') {
      for (const placeholder of Object.keys(entry.placeholders)) {
        const value = entry.placeholders[placeholder];
        if (value && typeof value.content === 'string') placeholders[placeholder.toLowerCase()] = value.content;
      }
    }
    function numbered(text) {
      return text.replace(/\$(\$|[1-9])/g, function (match, which) {
        return which === '$' ? '$' : values[which - 1] === undefined ? '' : values[which - 1];
      });
    }
    return entry.message.replace(/\$\$|\$([1-9])(?![A-Za-z0-9_@]*\$)|\$([A-Za-z0-9_@]+)\$/g, function (match, number, placeholder) {
      if (match === '$$') return '$';
      if (number !== undefined) return values[number - 1] === undefined ? '' : values[number - 1];
      const found = placeholders[placeholder.toLowerCase()];
      return found === undefined ? match : numbered(found);
    });
  }

  // ---- the namespaces ----

  function getURL(path) {
    return setup.baseUrl + String(path).replace(/^\/+/, '');
  }

  const runtime = {
    id: setup.id,
    getURL: getURL,
    getManifest: function () {
      return parse(stringify(setup.manifest));
    },
    sendMessage: sendMessage,
    connect: connect,
    onMessage: makeEvent('runtime.onMessage'),
    onConnect: makeEvent('runtime.onConnect'),
  };
  Object.defineProperty(runtime, 'lastError', {
    get: function () {
      return lastError;
    },
    enumerable: true,
  });

  const api = { runtime: runtime };
  api.i18n = Object.freeze({
    getMessage: getMessage,
    getUILanguage: function () {
      return setup.uiLanguage;
    },
    detectLanguage: remote('i18n', 'detectLanguage', null),
    getAcceptLanguages: asyncMethod(function () {
      const language = String(setup.uiLanguage);
      const base = language.split('-')[0];
      return base !== language ? [language, base] : [language];
    }),
  });

  if (setup.permissions.indexOf('storage') >= 0) {
    const area = function (name, quota) {
      const methods = {
        get: remote('storage', 'get', null).bind(null, name),
        set: remote('storage', 'set', function () {}).bind(null, name),
        remove: remote('storage', 'remove', function () {}).bind(null, name),
        clear: remote('storage', 'clear', function () {}).bind(null, name),
        getBytesInUse: remote('storage', 'getBytesInUse', null).bind(null, name),
        setAccessLevel: remote('storage', 'setAccessLevel', function () {}).bind(null, name),
        onChanged: makeEvent('storage.' + name + '.onChanged'),
      };
      if (quota) methods.QUOTA_BYTES = quota;
      return Object.freeze(methods);
    };
    api.storage = Object.freeze({
      local: area('local', 10485760),
      sync: area('sync'),
      session: area('session', 10485760),
      onChanged: makeEvent('storage.onChanged'),
    });
  }

  if (setup.manifestVersion === 2) api.extension = Object.freeze({ getURL: getURL });

  if (!content) {
    runtime.openOptionsPage = remote('runtime', 'openOptionsPage', function () {});
    runtime.reload = function () {
      call('runtime', 'reload', []).catch(report);
    };
    runtime.onInstalled = makeEvent('runtime.onInstalled');
    runtime.onStartup = makeEvent('runtime.onStartup');
    // A service worker hears these before it is suspended, and when an event called that off.
    runtime.onSuspend = makeEvent('runtime.onSuspend');
    runtime.onSuspendCanceled = makeEvent('runtime.onSuspendCanceled');

    api.permissions = Object.freeze({
      contains: remote('permissions', 'contains', null),
      getAll: remote('permissions', 'getAll', null),
      request: remote('permissions', 'request', null),
      remove: remote('permissions', 'remove', null),
      onAdded: makeEvent('permissions.onAdded'),
      onRemoved: makeEvent('permissions.onRemoved'),
    });

    runtime.getPlatformInfo = remote('runtime', 'getPlatformInfo', null);
    runtime.setUninstallURL = remote('runtime', 'setUninstallURL', function () {});
    runtime.requestUpdateCheck = remote('runtime', 'requestUpdateCheck', null);
    // The background page's window, where this page can reach it: in the background page itself.
    // The extension's other pages run in web views of their own, which hold no reference to it.
    const background = setup.manifest && setup.manifest.background || {};
    const backgroundPath = typeof background.page === 'string' ? background.page.replace(/^\/+/, '') : '_generated_background_page.html';
    const isBackground = setup.manifestVersion === 2 && String(location.href).split(/[?#]/)[0] === setup.baseUrl + backgroundPath;
    runtime.getBackgroundPage = asyncMethod(function () {
      if (isBackground) return window;
      if (setup.manifestVersion !== 2 || background.service_worker || (!background.page && !background.scripts)) {
        throw new Error('You do not have a background page.');
      }
      throw new Error('The background page runs apart from this page.');
    });
    if (api.extension) {
      api.extension = Object.freeze(Object.assign({}, api.extension, {
        getBackgroundPage: function () {
          return isBackground ? window : null;
        },
      }));
    }
  }

  // The namespaces in script files of their own go here; they add to `api` with the helpers
  // above.
  /* __TROV_API_NAMESPACES__ */

  Object.freeze(runtime);
  Object.freeze(api);
  for (const name of ['chrome', 'browser']) {
    Object.defineProperty(globalThis, name, { value: api, writable: true, configurable: true, enumerable: false });
  }
})(__TROV_EXTENSION_SETUP__);
