// The credential interfaces that pages look for before they offer passkeys. The engine of this
// desktop defines none of them, so the top frame of a secure context gets them here, before the
// passkey bridge runs: PublicKeyCredential, CredentialsContainer with navigator.credentials, and
// the response classes. Their constructors throw as in browsers; requests other than public-key
// ones are not supported. Nothing is added in frames below the top or in insecure contexts.
(function () {
  "use strict";

  if (window.top !== window || !window.isSecureContext) {
    return;
  }
  if (typeof window.PublicKeyCredential === "function" || typeof window.CredentialsContainer === "function") {
    return;
  }

  function illegal() {
    throw new TypeError("Illegal constructor");
  }

  function notSupported() {
    return Promise.reject(new DOMException("The operation is not supported.", "NotSupportedError"));
  }

  function defineMethods(target, methods) {
    Object.keys(methods).forEach(function (name) {
      Object.defineProperty(target, name, { value: methods[name], writable: true, enumerable: true, configurable: true });
    });
  }

  function defineInterface(name, parent) {
    var Interface = function () {
      illegal();
    };
    Object.defineProperty(Interface, "name", { value: name });
    if (parent) {
      Object.setPrototypeOf(Interface, parent);
      Interface.prototype = Object.create(parent.prototype, {
        constructor: { value: Interface, writable: true, configurable: true }
      });
    }
    Object.defineProperty(Interface.prototype, Symbol.toStringTag, { value: name, configurable: true });
    Object.defineProperty(window, name, { value: Interface, writable: true, enumerable: false, configurable: true });
    return Interface;
  }

  var Credential = defineInterface("Credential");
  var PublicKeyCredential = defineInterface("PublicKeyCredential", Credential);
  var AuthenticatorResponse = defineInterface("AuthenticatorResponse");
  defineInterface("AuthenticatorAttestationResponse", AuthenticatorResponse);
  defineInterface("AuthenticatorAssertionResponse", AuthenticatorResponse);
  var CredentialsContainer = defineInterface("CredentialsContainer");

  // Until the bridge takes them over, public-key requests fail as unsupported too.
  defineMethods(CredentialsContainer.prototype, {
    create: function create() {
      return notSupported();
    },
    get: function get() {
      return notSupported();
    },
    store: function store() {
      return notSupported();
    },
    preventSilentAccess: function preventSilentAccess() {
      return Promise.resolve(undefined);
    }
  });
  defineMethods(PublicKeyCredential, {
    isUserVerifyingPlatformAuthenticatorAvailable: function isUserVerifyingPlatformAuthenticatorAvailable() {
      return Promise.resolve(false);
    },
    isConditionalMediationAvailable: function isConditionalMediationAvailable() {
      return Promise.resolve(false);
    },
    getClientCapabilities: function getClientCapabilities() {
      return Promise.resolve({});
    }
  });

  var container = Object.create(CredentialsContainer.prototype);
  Object.defineProperty(Navigator.prototype, "credentials", {
    get: function credentials() {
      return container;
    },
    enumerable: true,
    configurable: true
  });
})();
