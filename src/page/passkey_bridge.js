// The passkey bridge: navigator.credentials.create and get for public-key requests, and the
// availability questions of PublicKeyCredential, answered by the shell's passkey channel. Each
// request goes as one JSON text to the native side, which takes the page's origin from the
// document itself and builds the client data; the reply becomes an object that reads like the
// engine's own credential. Every other credential request keeps the engine's own path.
(function () {
  "use strict";

  var HANDLER = "trovPasskey";
  var MIN_TIMEOUT = 30000;
  var MAX_TIMEOUT = 600000;
  var DEFAULT_TIMEOUT = 300000;
  // Bytes per String.fromCharCode call: large buffers in one call exceed the engine's limit on
  // arguments.
  var CHUNK = 0x8000;

  if (window.top !== window || window.__TROV_PASSKEYS__) {
    return;
  }
  if (typeof window.PublicKeyCredential !== "function" || typeof window.CredentialsContainer !== "function") {
    return;
  }
  Object.defineProperty(window, "__TROV_PASSKEYS__", { value: true });

  var engineCreate = window.CredentialsContainer.prototype.create;
  var engineGet = window.CredentialsContainer.prototype.get;
  var nextId = 0;
  var availability;

  // The channel, looked up at every call: the shell's internals post a text and answer the
  // reply text.
  function handler() {
    var shell = window.__TROV_SHELL_INTERNALS__;
    if (!shell || typeof shell.post !== "function") {
      return null;
    }
    return {
      postMessage: function (text) {
        return shell.post(HANDLER, text);
      }
    };
  }

  function notAllowed() {
    return new DOMException("The operation either timed out or was not allowed.", "NotAllowedError");
  }

  function abortReason(signal) {
    return signal.reason !== undefined ? signal.reason : new DOMException("The operation was aborted.", "AbortError");
  }

  function bytesOf(source) {
    if (Object.prototype.toString.call(source) === "[object ArrayBuffer]") {
      return new Uint8Array(source);
    }
    if (ArrayBuffer.isView(source)) {
      return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
    }
    throw new TypeError("Expected an ArrayBuffer or a view of one");
  }

  function toBase64Url(source) {
    var bytes = bytesOf(source);
    var binary = "";
    for (var i = 0; i < bytes.length; i += CHUNK) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    }
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  function fromBase64Url(text) {
    var base64 = text.replace(/-/g, "+").replace(/_/g, "/");
    base64 += "===".slice(0, 3 - ((base64.length + 3) % 4));
    var binary = atob(base64);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes.buffer;
  }

  function descriptors(list) {
    return Array.prototype.map.call(list || [], function (entry) {
      return { type: entry.type, id: toBase64Url(entry.id) };
    });
  }

  function createRequest(publicKey) {
    var rp = {};
    if (publicKey.rp && publicKey.rp.id !== undefined) {
      rp.id = publicKey.rp.id;
    }
    var user = publicKey.user;
    var request = {
      challenge: toBase64Url(publicKey.challenge),
      rp: rp,
      user: {
        id: toBase64Url(user.id),
        name: user.name ? String(user.name) : "",
        displayName: user.displayName ? String(user.displayName) : ""
      },
      pubKeyCredParams: Array.prototype.map.call(publicKey.pubKeyCredParams || [], function (entry) {
        return { type: entry.type, alg: entry.alg };
      }),
      excludeCredentials: descriptors(publicKey.excludeCredentials)
    };
    if (publicKey.authenticatorSelection) {
      request.authenticatorSelection = { authenticatorAttachment: publicKey.authenticatorSelection.authenticatorAttachment };
    }
    if (publicKey.extensions) {
      request.extensions = { credProps: Boolean(publicKey.extensions.credProps) };
    }
    return { kind: "create", publicKey: request };
  }

  function getRequest(publicKey) {
    var request = { challenge: toBase64Url(publicKey.challenge) };
    if (publicKey.rpId !== undefined) {
      request.rpId = publicKey.rpId;
    }
    request.allowCredentials = descriptors(publicKey.allowCredentials);
    return { kind: "get", publicKey: request };
  }

  function call(request) {
    var channel = handler();
    if (!channel) {
      return Promise.reject(notAllowed());
    }
    return channel.postMessage(JSON.stringify(request)).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.error === "TypeError") {
        throw new TypeError(reply.message || "Invalid options");
      }
      if (reply.error) {
        throw new DOMException(reply.message || "The operation either timed out or was not allowed.", reply.error);
      }
      return reply;
    });
  }

  function timeoutOf(value) {
    if (typeof value === "number" && value > 0) {
      return Math.min(MAX_TIMEOUT, Math.max(MIN_TIMEOUT, value));
    }
    return DEFAULT_TIMEOUT;
  }

  // An object that reads as the engine's own: its prototype is a shape over Engine.prototype
  // whose fields are getters and whose methods are data properties.
  function shaped(Engine, values) {
    var shape = Object.create(Engine && Engine.prototype ? Engine.prototype : Object.prototype);
    Object.keys(values).forEach(function (key) {
      var value = values[key];
      if (typeof value === "function") {
        Object.defineProperty(shape, key, { value: value, writable: true, enumerable: true, configurable: true });
      } else {
        Object.defineProperty(shape, key, {
          get: function () {
            return value;
          },
          enumerable: true,
          configurable: true
        });
      }
    });
    return Object.create(shape);
  }

  function copy(buffer) {
    return buffer.slice(0);
  }

  function credentialFrom(reply) {
    var received = reply.response || {};
    var response;
    var json;
    if (typeof received.attestationObject === "string") {
      var authenticatorData = fromBase64Url(received.authenticatorData);
      var publicKey = fromBase64Url(received.publicKey);
      var transports = Array.isArray(received.transports) ? received.transports.slice() : [];
      response = shaped(window.AuthenticatorAttestationResponse, {
        clientDataJSON: fromBase64Url(received.clientDataJSON),
        attestationObject: fromBase64Url(received.attestationObject),
        getTransports: function getTransports() {
          return transports.slice();
        },
        getAuthenticatorData: function getAuthenticatorData() {
          return copy(authenticatorData);
        },
        getPublicKey: function getPublicKey() {
          return copy(publicKey);
        },
        getPublicKeyAlgorithm: function getPublicKeyAlgorithm() {
          return received.publicKeyAlgorithm;
        }
      });
      json = {
        clientDataJSON: received.clientDataJSON,
        attestationObject: received.attestationObject,
        authenticatorData: received.authenticatorData,
        publicKey: received.publicKey,
        publicKeyAlgorithm: received.publicKeyAlgorithm,
        transports: transports.slice()
      };
    } else {
      var userHandle = received.userHandle ? received.userHandle : null;
      response = shaped(window.AuthenticatorAssertionResponse, {
        clientDataJSON: fromBase64Url(received.clientDataJSON),
        authenticatorData: fromBase64Url(received.authenticatorData),
        signature: fromBase64Url(received.signature),
        userHandle: userHandle === null ? null : fromBase64Url(userHandle)
      });
      json = {
        clientDataJSON: received.clientDataJSON,
        authenticatorData: received.authenticatorData,
        signature: received.signature,
        userHandle: userHandle
      };
    }
    var results = reply.clientExtensionResults || {};
    return shaped(window.PublicKeyCredential, {
      id: reply.id,
      rawId: fromBase64Url(reply.id),
      type: "public-key",
      authenticatorAttachment: "platform",
      response: response,
      getClientExtensionResults: function getClientExtensionResults() {
        return Object.assign({}, results);
      },
      toJSON: function toJSON() {
        return {
          id: reply.id,
          rawId: reply.id,
          type: "public-key",
          authenticatorAttachment: "platform",
          clientExtensionResults: Object.assign({}, results),
          response: json
        };
      }
    });
  }

  function ceremony(signal, timeout, build) {
    if (signal && signal.aborted) {
      return Promise.reject(abortReason(signal));
    }
    var request;
    try {
      request = build();
    } catch (error) {
      return Promise.reject(error);
    }
    nextId += 1;
    request.id = nextId;
    return new Promise(function (resolve, reject) {
      var timer;
      var settled = false;
      function settle() {
        settled = true;
        if (signal) {
          signal.removeEventListener("abort", onAbort);
        }
        window.removeEventListener("pagehide", onHide);
        clearTimeout(timer);
      }
      function stop(error) {
        settle();
        var channel = handler();
        if (channel) {
          try {
            channel.postMessage(JSON.stringify({ kind: "cancel", id: request.id })).catch(function () {});
          } catch (ignored) {
            // The cancel is best effort.
          }
        }
        reject(error);
      }
      function onAbort() {
        stop(abortReason(signal));
      }
      function onHide() {
        stop(notAllowed());
      }
      if (signal) {
        signal.addEventListener("abort", onAbort, { once: true });
      }
      window.addEventListener("pagehide", onHide, { once: true });
      timer = setTimeout(function () {
        stop(notAllowed());
      }, timeoutOf(timeout));
      call(request).then(function (reply) {
        if (settled) {
          return;
        }
        settle();
        try {
          resolve(credentialFrom(reply));
        } catch (error) {
          reject(error);
        }
      }, function (error) {
        if (settled) {
          return;
        }
        settle();
        reject(error);
      });
    });
  }

  function waiting(signal) {
    if (signal && signal.aborted) {
      return Promise.reject(abortReason(signal));
    }
    return new Promise(function (resolve, reject) {
      if (signal) {
        signal.addEventListener("abort", function () {
          reject(abortReason(signal));
        }, { once: true });
      }
    });
  }

  function create(options) {
    if (!options || !options.publicKey) {
      return engineCreate.apply(this, arguments);
    }
    if (options.mediation === "conditional") {
      return Promise.reject(notAllowed());
    }
    return ceremony(options.signal, options.publicKey.timeout, function () {
      return createRequest(options.publicKey);
    });
  }

  function get(options) {
    if (!options || !options.publicKey) {
      return engineGet.apply(this, arguments);
    }
    if (options.mediation === "conditional") {
      return waiting(options.signal);
    }
    return ceremony(options.signal, options.publicKey.timeout, function () {
      return getRequest(options.publicKey);
    });
  }

  function isAvailable() {
    if (availability !== undefined) {
      return Promise.resolve(availability);
    }
    return call({ kind: "available" }).then(function (reply) {
      availability = Boolean(reply.available);
      return availability;
    }, function () {
      return false;
    });
  }

  function isUserVerifyingPlatformAuthenticatorAvailable() {
    return isAvailable();
  }

  function isConditionalMediationAvailable() {
    return Promise.resolve(false);
  }

  function getClientCapabilities() {
    return isAvailable().then(function (available) {
      return {
        conditionalCreate: false,
        conditionalGet: false,
        hybridTransport: false,
        passkeyPlatformAuthenticator: available,
        userVerifyingPlatformAuthenticator: available,
        relatedOrigins: false,
        signalAllAcceptedCredentials: false,
        signalCurrentUserDetails: false,
        signalUnknownCredential: false,
        "extension:credProps": true
      };
    });
  }

  function override(target, name, value) {
    try {
      var existing = Object.getOwnPropertyDescriptor(target, name);
      Object.defineProperty(target, name, {
        value: value,
        writable: true,
        configurable: true,
        enumerable: existing ? existing.enumerable : false
      });
    } catch (ignored) {
      // A frozen object keeps the engine's member.
    }
  }

  var container = window.CredentialsContainer.prototype;
  override(container, "create", create);
  override(container, "get", get);
  override(window.PublicKeyCredential, "isUserVerifyingPlatformAuthenticatorAvailable", isUserVerifyingPlatformAuthenticatorAvailable);
  override(window.PublicKeyCredential, "isConditionalMediationAvailable", isConditionalMediationAvailable);
  if (typeof window.PublicKeyCredential.getClientCapabilities === "function") {
    override(window.PublicKeyCredential, "getClientCapabilities", getClientCapabilities);
  }
})();
