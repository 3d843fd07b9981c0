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
    },
    parseCreationOptionsFromJSON: parseCreationOptionsFromJSON,
    parseRequestOptionsFromJSON: parseRequestOptionsFromJSON
  });

  // PublicKeyCredential.parseCreationOptionsFromJSON and parseRequestOptionsFromJSON: the JSON
  // forms of the options, whose byte members are base64url texts, made into the options that
  // create and get take, with ArrayBuffers. As in browsers, the members are first read as the
  // interface definition reads a dictionary (each once, in the order of their names; a missing
  // required member or a value of the wrong kind is a TypeError), then the texts are decoded (one
  // that is not base64url is an "EncodingError").
  function Encoded(text, name) {
    this.text = text;
    this.name = name;
  }

  function optionsReader(method) {
    var prefix = "Failed to execute '" + method + "' on 'PublicKeyCredential': ";
    function fail(message) {
      throw new TypeError(prefix + message);
    }
    var read = {
      // Undefined and null read as an empty dictionary; other values that are no objects are
      // refused.
      dictionary: function (value, type) {
        if (value === undefined || value === null) {
          return {};
        }
        if (typeof value !== "object" && typeof value !== "function") {
          fail("The provided value is not of type '" + type + "'.");
        }
        return value;
      },
      // Each member `key` of `members` that `dict` has, converted, in the order given; a
      // member marked required must be there.
      members: function (dict, type, members) {
        var result = {};
        members.forEach(function (member) {
          var value = dict[member.key];
          if (value === undefined) {
            if (member.required) {
              fail("Failed to read the '" + member.key + "' property from '" + type + "': Required member is undefined.");
            }
            if ("fallback" in member) {
              result[member.key] = member.fallback();
            }
            return;
          }
          result[member.key] = member.convert(value);
        });
        return result;
      },
      text: function (value) {
        if (typeof value === "symbol") {
          fail("Cannot convert a Symbol value to a string.");
        }
        return String(value);
      },
      sequence: function (value, type, each) {
        if (value === null || (typeof value !== "object" && typeof value !== "function") || typeof value[Symbol.iterator] !== "function") {
          fail("The provided value cannot be converted to a sequence of '" + type + "'.");
        }
        return Array.from(value).map(function (item) {
          return each(item);
        });
      },
      texts: function (value) {
        return read.sequence(value, "DOMString", read.text);
      },
      // unsigned long and long take any number modulo 2^32.
      unsignedLong: function (value) {
        var number = Number(value);
        if (!isFinite(number)) {
          return 0;
        }
        number = Math.trunc(number) % 4294967296;
        return number < 0 ? number + 4294967296 : number;
      },
      long: function (value) {
        var number = read.unsignedLong(value);
        return number >= 2147483648 ? number - 4294967296 : number;
      },
      bytes: function (name) {
        return function (value) {
          return new Encoded(read.text(value), name);
        };
      },
      dictionaryOf: function (type, members) {
        return function (value) {
          return read.members(read.dictionary(value, type), type, members);
        };
      },
      descriptors: function (name) {
        var descriptor = read.dictionaryOf("PublicKeyCredentialDescriptorJSON", [
          { key: "id", required: true, convert: read.bytes(name + ".id") },
          { key: "transports", convert: read.texts },
          { key: "type", required: true, convert: read.text }
        ]);
        return function (value) {
          return read.sequence(value, "PublicKeyCredentialDescriptorJSON", descriptor);
        };
      },
      extensions: function () {
        var prfValues = function (name) {
          return read.dictionaryOf("AuthenticationExtensionsPRFValuesJSON", [
            { key: "first", required: true, convert: read.bytes(name + ".first") },
            { key: "second", convert: read.bytes(name + ".second") }
          ]);
        };
        var byCredential = prfValues("extensions.prf.evalByCredential");
        return read.dictionaryOf("AuthenticationExtensionsClientInputsJSON", [
          { key: "appid", convert: read.text },
          { key: "appidExclude", convert: read.text },
          { key: "credProps", convert: Boolean },
          { key: "largeBlob", convert: read.dictionaryOf("AuthenticationExtensionsLargeBlobInputsJSON", [
            { key: "read", convert: Boolean },
            { key: "support", convert: read.text },
            { key: "write", convert: read.bytes("extensions.largeBlob.write") }
          ]) },
          { key: "prf", convert: read.dictionaryOf("AuthenticationExtensionsPRFInputsJSON", [
            { key: "eval", convert: prfValues("extensions.prf.eval") },
            { key: "evalByCredential", convert: function (value) {
              var record = read.dictionary(value, "record");
              var result = {};
              Object.keys(record).forEach(function (key) {
                result[key] = byCredential(record[key]);
              });
              return result;
            } }
          ]) }
        ]);
      },
      // Replaces every base64url text of the read options by its bytes.
      decode: function decode(item) {
        if (item instanceof Encoded) {
          // Unpadded as the JSON forms write it; correct padding is forgiven.
          var unpadded = item.text.length % 4 === 0 ? item.text.replace(/={1,2}$/, "") : item.text;
          if (!/^[A-Za-z0-9_-]*$/.test(unpadded) || unpadded.length % 4 === 1) {
            throw new DOMException(prefix + "'" + item.name + "' contains invalid base64url data.", "EncodingError");
          }
          var binary = atob(unpadded.replace(/-/g, "+").replace(/_/g, "/"));
          var out = new Uint8Array(binary.length);
          for (var i = 0; i < binary.length; i += 1) {
            out[i] = binary.charCodeAt(i);
          }
          return out.buffer;
        }
        if (item && typeof item === "object") {
          Object.keys(item).forEach(function (key) {
            item[key] = decode(item[key]);
          });
        }
        return item;
      }
    };
    return read;
  }

  function emptyList() {
    return [];
  }

  function parseWith(method, args, type, members) {
    if (args.length < 1) {
      throw new TypeError("Failed to execute '" + method + "' on 'PublicKeyCredential': 1 argument required, but only 0 present.");
    }
    var read = optionsReader(method);
    return read.decode(read.dictionaryOf(type, members(read))(args[0]));
  }

  function parseCreationOptionsFromJSON(options) {
    return parseWith("parseCreationOptionsFromJSON", arguments, "PublicKeyCredentialCreationOptionsJSON", function (read) {
      return [
        { key: "attestation", convert: read.text, fallback: function () { return "none"; } },
        { key: "attestationFormats", convert: read.texts, fallback: emptyList },
        { key: "authenticatorSelection", convert: read.dictionaryOf("AuthenticatorSelectionCriteria", [
          { key: "authenticatorAttachment", convert: read.text },
          { key: "requireResidentKey", convert: Boolean, fallback: function () { return false; } },
          { key: "residentKey", convert: read.text },
          { key: "userVerification", convert: read.text, fallback: function () { return "preferred"; } }
        ]) },
        { key: "challenge", required: true, convert: read.bytes("challenge") },
        { key: "excludeCredentials", convert: read.descriptors("excludeCredentials"), fallback: emptyList },
        { key: "extensions", convert: read.extensions() },
        { key: "hints", convert: read.texts, fallback: emptyList },
        { key: "pubKeyCredParams", required: true, convert: function (value) {
          return read.sequence(value, "PublicKeyCredentialParameters", read.dictionaryOf("PublicKeyCredentialParameters", [
            { key: "alg", required: true, convert: read.long },
            { key: "type", required: true, convert: read.text }
          ]));
        } },
        { key: "rp", required: true, convert: read.dictionaryOf("PublicKeyCredentialRpEntity", [
          { key: "id", convert: read.text },
          { key: "name", required: true, convert: read.text }
        ]) },
        { key: "timeout", convert: read.unsignedLong },
        { key: "user", required: true, convert: read.dictionaryOf("PublicKeyCredentialUserEntityJSON", [
          { key: "displayName", required: true, convert: read.text },
          { key: "id", required: true, convert: read.bytes("user.id") },
          { key: "name", required: true, convert: read.text }
        ]) }
      ];
    });
  }

  function parseRequestOptionsFromJSON(options) {
    return parseWith("parseRequestOptionsFromJSON", arguments, "PublicKeyCredentialRequestOptionsJSON", function (read) {
      return [
        { key: "allowCredentials", convert: read.descriptors("allowCredentials"), fallback: emptyList },
        { key: "challenge", required: true, convert: read.bytes("challenge") },
        { key: "extensions", convert: read.extensions() },
        { key: "hints", convert: read.texts, fallback: emptyList },
        { key: "rpId", convert: read.text },
        { key: "timeout", convert: read.unsignedLong },
        { key: "userVerification", convert: read.text, fallback: function () { return "preferred"; } }
      ];
    });
  }

  var container = Object.create(CredentialsContainer.prototype);
  Object.defineProperty(Navigator.prototype, "credentials", {
    get: function credentials() {
      return container;
    },
    enumerable: true,
    configurable: true
  });
})();
