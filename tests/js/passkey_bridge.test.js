// The credential interfaces and the passkey bridge, run as the engine runs them at document start,
// against a stand-in for the shell's passkey channel.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const PAGE_DIR = path.join(__dirname, "..", "..", "src", "page");
const source = (name) => fs.readFileSync(path.join(PAGE_DIR, name + ".js"), "utf8");

// A top-level page: window is the global, timers run on a manual clock, and the channel answers
// each request with `answer(request)` (a reply object, or a promise of one).
function page(options = {}) {
  const timers = new Map();
  let now = 0;
  let nextTimer = 1;
  const listeners = new Map();
  const sent = [];
  const sandbox = {
    DOMException,
    AbortController,
    btoa,
    atob,
    TextEncoder,
    isSecureContext: options.secure !== false,
    Navigator: function Navigator() {},
    setTimeout(callback, delay) {
      const id = nextTimer++;
      timers.set(id, { at: now + delay, callback });
      return id;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    addEventListener(type, callback) {
      listeners.set(type, (listeners.get(type) || []).concat([callback]));
    },
    removeEventListener(type, callback) {
      listeners.set(type, (listeners.get(type) || []).filter((c) => c !== callback));
    }
  };
  sandbox.window = sandbox;
  sandbox.top = options.top || sandbox;
  sandbox.navigator = Object.create(sandbox.Navigator.prototype);
  if (options.channel !== false) {
    sandbox.__TROV_SHELL_INTERNALS__ = {
      post(channel, text) {
        const request = JSON.parse(text);
        sent.push({ channel, text, request });
        return Promise.resolve(options.answer ? options.answer(request) : {}).then((reply) => JSON.stringify(reply));
      }
    };
  }
  vm.createContext(sandbox);
  const run = (code) => vm.runInContext(code, sandbox);
  run(source("passkey_interfaces"));
  run(source("passkey_bridge"));
  return {
    window: sandbox,
    run,
    sent,
    advance(ms) {
      now += ms;
      for (const [id, timer] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at <= now) {
          timers.delete(id);
          timer.callback();
        }
      }
    },
    fire(type) {
      (listeners.get(type) || []).forEach((callback) => callback({ type }));
    }
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

const createReply = {
  authenticatorAttachment: "platform",
  clientExtensionResults: { credProps: { rk: true } },
  id: "AAECAwQFBgcICQoLDA0ODw",
  response: {
    attestationObject: "o2NmbXQ",
    authenticatorData: "SZYN5Q",
    clientDataJSON: "eyJ0eXBlIjoid2ViYXV0aG4uY3JlYXRlIn0",
    publicKey: "MFkwEw",
    publicKeyAlgorithm: -7,
    transports: ["internal"]
  }
};

const createOptions = (extra) => Object.assign({
  challenge: new Uint8Array([1, 2, 3]),
  rp: { id: "example.com", name: "Example" },
  user: { id: new Uint8Array([9]), name: "ada", displayName: "Ada" },
  pubKeyCredParams: [{ type: "public-key", alg: -7 }]
}, extra);

test("the interfaces exist only in the top frame of a secure context, and cannot be constructed", () => {
  const top = page();
  assert.equal(typeof top.window.PublicKeyCredential, "function");
  assert.throws(() => top.run("new PublicKeyCredential()"), { name: "TypeError", message: "Illegal constructor" });
  assert.throws(() => top.run("new AuthenticatorAssertionResponse()"), { message: "Illegal constructor" });
  assert.equal(top.run("navigator.credentials instanceof CredentialsContainer"), true);
  assert.equal(top.run("Object.getPrototypeOf(PublicKeyCredential.prototype) === Credential.prototype"), true);
  assert.equal(top.window.__TROV_PASSKEYS__, true);

  const insecure = page({ secure: false });
  assert.equal(insecure.window.PublicKeyCredential, undefined);
  assert.equal(insecure.window.__TROV_PASSKEYS__, undefined);
  const frame = page({ top: {} });
  assert.equal(frame.window.PublicKeyCredential, undefined);
  assert.equal(frame.window.__TROV_PASSKEYS__, undefined);
});

test("requests without publicKey are not supported and never reach the channel", async () => {
  const p = page();
  for (const call of ["navigator.credentials.get()", "navigator.credentials.get({ password: true })", "navigator.credentials.create({})"]) {
    await assert.rejects(p.run(call), { name: "NotSupportedError" }, call);
  }
  assert.equal(p.sent.length, 0);
});

test("a large buffer is encoded whole, in pieces the engine accepts", async () => {
  const p = page({ answer: () => createReply });
  const big = new Uint8Array(3 * 1024 * 1024 + 7).map((_, i) => (i * 31) & 0xff);
  p.window.big = big;
  await p.run("navigator.credentials.create({ publicKey: Object.assign(" + "{}, { challenge: big, user: { id: new Uint8Array([1]) } }) })");
  assert.equal(p.sent[0].request.publicKey.challenge, Buffer.from(big).toString("base64url"));
});

test("create sends only what the native side reads, in order", async () => {
  const p = page({ answer: () => createReply });
  const backing = new Uint8Array([0, 0, 7, 8, 9, 0]);
  p.window.part = new Uint8Array(backing.buffer, 2, 3);
  await p.run("navigator.credentials.create({ publicKey: { challenge: part, rp: { name: 'No id' }, user: { id: new Uint8Array([1]), name: 0, displayName: 5 }," +
    " excludeCredentials: [{ type: 'public-key', id: new Uint8Array([255]) }], authenticatorSelection: { authenticatorAttachment: 'platform', residentKey: 'required' }," +
    " extensions: { credProps: 1, other: true }, attestation: 'direct', timeout: 10 } })");
  assert.equal(p.sent[0].channel, "trovPasskey");
  assert.equal(p.sent[0].text,
    '{"kind":"create","publicKey":{"challenge":"BwgJ","rp":{},"user":{"id":"AQ","name":"","displayName":"5"},"pubKeyCredParams":[],' +
    '"excludeCredentials":[{"type":"public-key","id":"_w"}],"authenticatorSelection":{"authenticatorAttachment":"platform"},' +
    '"extensions":{"credProps":true}},"id":1}');
});

test("a buffer option of another kind rejects before anything is sent", async () => {
  const p = page();
  for (const challenge of ["'text'", "[1, 2]"]) {
    await assert.rejects(p.run("navigator.credentials.get({ publicKey: { challenge: " + challenge + " } })"),
      { name: "TypeError", message: "Expected an ArrayBuffer or a view of one" });
  }
  await assert.rejects(p.run("navigator.credentials.create({ publicKey: { challenge: new Uint8Array(1) } })"), { name: "TypeError" });
  assert.equal(p.sent.length, 0);
});

test("abort, page hide and the time-out settle at once and send the cancel with the ceremony's number", async () => {
  const cases = [
    ["abort", (p) => p.run("controller.abort()"), { name: "AbortError" }],
    ["page hide", (p) => p.fire("pagehide"), { name: "NotAllowedError" }],
    ["a time-out of 10 is 30 seconds", (p) => { p.advance(29999); p.advance(1); }, { name: "NotAllowedError" }]
  ];
  for (const [name, end, error] of cases) {
    const p = page({ answer: (request) => (request.kind === "cancel" ? {} : new Promise(() => {})) });
    p.run("var controller = new AbortController()");
    const pending = p.run("navigator.credentials.get({ publicKey: { challenge: new Uint8Array([1]), timeout: 10 }, signal: controller.signal })");
    await settle();
    end(p);
    await assert.rejects(pending, error, name);
    assert.deepEqual(p.sent.map((s) => s.request), [
      { kind: "get", publicKey: { challenge: "AQ", allowCredentials: [] }, id: 1 },
      { kind: "cancel", id: 1 }
    ], name);
  }
});

test("the credential reads like the engine's own and its JSON form is what was received", async () => {
  const p = page({ answer: () => createReply });
  const credential = await p.run("navigator.credentials.create({ publicKey: { challenge: new Uint8Array([1]), user: { id: new Uint8Array([1]) } } })");
  p.window.credential = credential;
  assert.equal(p.run("credential instanceof PublicKeyCredential && credential.response instanceof AuthenticatorAttestationResponse"), true);
  assert.deepEqual(Object.keys(credential), []);
  assert.equal(p.run("credential.rawId === credential.rawId && credential.rawId.byteLength"), 16);
  assert.equal(p.run("credential.response.getPublicKeyAlgorithm()"), -7);
  assert.equal(p.run("credential.getClientExtensionResults() !== credential.getClientExtensionResults()"), true);
  assert.deepEqual(JSON.parse(p.run("JSON.stringify(credential)")), {
    id: createReply.id, rawId: createReply.id, type: "public-key", authenticatorAttachment: "platform",
    clientExtensionResults: createReply.clientExtensionResults,
    response: {
      clientDataJSON: createReply.response.clientDataJSON, attestationObject: createReply.response.attestationObject,
      authenticatorData: createReply.response.authenticatorData, publicKey: createReply.response.publicKey,
      publicKeyAlgorithm: -7, transports: ["internal"]
    }
  });

  const q = page({ answer: () => ({ authenticatorAttachment: "platform", clientExtensionResults: {}, id: "AQ",
    response: { authenticatorData: "AQ", clientDataJSON: "AQ", signature: "AQ", userHandle: "" } }) });
  q.window.assertion = await q.run("navigator.credentials.get({ publicKey: { challenge: new Uint8Array([1]) } })");
  assert.equal(q.run("assertion.response instanceof AuthenticatorAssertionResponse && assertion.response.userHandle"), null);
  assert.equal(q.run("assertion.toJSON().response.userHandle"), null);
});

test("error replies become the page's errors", async () => {
  const cases = [
    [{ error: "TypeError", message: "" }, { name: "TypeError", message: "Invalid options" }],
    [{ error: "InvalidStateError", message: "" }, { name: "InvalidStateError", message: "The operation either timed out or was not allowed." }]
  ];
  for (const [reply, error] of cases) {
    const p = page({ answer: () => reply });
    await assert.rejects(p.run("navigator.credentials.get({ publicKey: { challenge: new Uint8Array([1]) } })"), error);
  }
  const none = page({ channel: false });
  await assert.rejects(none.run("navigator.credentials.get({ publicKey: { challenge: new Uint8Array([1]) } })"), { name: "NotAllowedError" });
});

test("availability is asked until the native side answers, then kept", async () => {
  let answers = 0;
  const p = page({ answer: () => { answers += 1; return answers === 1 ? { error: "NotAllowedError", message: "" } : { available: true }; } });
  assert.equal(await p.run("PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable()"), false);
  assert.equal(await p.run("PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable()"), true);
  const capabilities = await p.run("PublicKeyCredential.getClientCapabilities()");
  assert.equal(capabilities.userVerifyingPlatformAuthenticator, true);
  assert.equal(capabilities["extension:credProps"], true);
  assert.equal(answers, 2);
});

// The JSON forms that relying-party servers send, with every byte member in base64url.
const creationJSON = () => ({
  rp: { id: "example.com", name: "Example" },
  user: { id: "dXNlci0x", name: "ada", displayName: "Ada" },
  challenge: "AQIDBA",
  pubKeyCredParams: [{ type: "public-key", alg: -7 }, { type: "public-key", alg: -257 }],
  timeout: 60000,
  excludeCredentials: [{ type: "public-key", id: "_w", transports: ["internal"] }],
  authenticatorSelection: { residentKey: "required", userVerification: "required" },
  attestation: "none",
  extensions: { credProps: true, largeBlob: { support: "preferred", write: "AAEC" }, prf: { eval: { first: "AQ", second: "Ag" } } }
});
const requestJSON = () => ({
  challenge: "BAMCAQ",
  timeout: 60000,
  rpId: "example.com",
  allowCredentials: [{ type: "public-key", id: "AQID" }],
  userVerification: "required"
});

const bytesIn = (buffer) => Array.from(new Uint8Array(buffer));
const isArrayBuffer = (value) => Object.prototype.toString.call(value) === "[object ArrayBuffer]";
// A value of the page's realm as a plain one of this realm.
const plain = (value) => JSON.parse(JSON.stringify(value));

test("the JSON forms of the options become the options create and get take, with ArrayBuffers", async () => {
  const p = page({ answer: () => createReply });
  assert.equal(p.run("PublicKeyCredential.parseCreationOptionsFromJSON.length + PublicKeyCredential.parseRequestOptionsFromJSON.length"), 2);
  p.window.json = creationJSON();
  const options = p.run("PublicKeyCredential.parseCreationOptionsFromJSON(json)");
  for (const buffer of [options.challenge, options.user.id, options.excludeCredentials[0].id, options.extensions.largeBlob.write,
    options.extensions.prf.eval.first]) {
    assert.equal(isArrayBuffer(buffer), true);
  }
  assert.deepEqual(bytesIn(options.challenge), [1, 2, 3, 4]);
  assert.deepEqual(bytesIn(options.user.id), [...Buffer.from("user-1")]);
  assert.deepEqual(bytesIn(options.excludeCredentials[0].id), [255]);
  assert.deepEqual(plain(options.excludeCredentials[0].transports), ["internal"]);
  assert.deepEqual(bytesIn(options.extensions.largeBlob.write), [0, 1, 2]);
  assert.deepEqual(bytesIn(options.extensions.prf.eval.second), [2]);
  assert.equal(options.extensions.credProps, true);
  assert.deepEqual(plain(options.pubKeyCredParams), [{ alg: -7, type: "public-key" }, { alg: -257, type: "public-key" }]);
  assert.equal(options.timeout, 60000);
  assert.deepEqual(plain({ rp: options.rp, hints: options.hints, attestationFormats: options.attestationFormats, selection: options.authenticatorSelection }),
    { rp: { id: "example.com", name: "Example" }, hints: [], attestationFormats: [],
      selection: { requireResidentKey: false, residentKey: "required", userVerification: "required" } });
  // The page's own object is left as it was.
  assert.equal(p.window.json.challenge, "AQIDBA");

  // What the page then creates with carries the same bytes to the native side.
  await p.run("navigator.credentials.create({ publicKey: PublicKeyCredential.parseCreationOptionsFromJSON(json) })");
  assert.deepEqual(p.sent[0].request.publicKey.challenge, "AQIDBA");
  assert.deepEqual(p.sent[0].request.publicKey.user, { id: "dXNlci0x", name: "ada", displayName: "Ada" });
  assert.deepEqual(p.sent[0].request.publicKey.excludeCredentials, [{ type: "public-key", id: "_w" }]);

  p.window.request = requestJSON();
  const get = p.run("PublicKeyCredential.parseRequestOptionsFromJSON(request)");
  assert.deepEqual(bytesIn(get.challenge), [4, 3, 2, 1]);
  assert.deepEqual(bytesIn(get.allowCredentials[0].id), [1, 2, 3]);
  assert.deepEqual(plain([get.rpId, get.userVerification, get.timeout, get.hints]), ["example.com", "required", 60000, []]);
  const minimal = p.run("PublicKeyCredential.parseRequestOptionsFromJSON({ challenge: 'AQ' })");
  assert.deepEqual(plain(Object.keys(minimal).sort()), ["allowCredentials", "challenge", "hints", "userVerification"]);
  assert.equal(minimal.userVerification, "preferred");
});

test("JSON options with a missing or malformed member are a TypeError, with a text that is not base64url an EncodingError", () => {
  const p = page();
  const creation = (change) => {
    const json = creationJSON();
    change(json);
    return json;
  };
  const request = (change) => {
    const json = requestJSON();
    change(json);
    return json;
  };
  const cases = [
    ["no argument", "parseCreationOptionsFromJSON", undefined, "TypeError"],
    ["options that are no object", "parseRequestOptionsFromJSON", "AQ", "TypeError"],
    ["no challenge", "parseCreationOptionsFromJSON", creation((j) => delete j.challenge), "TypeError"],
    ["no relying party name", "parseCreationOptionsFromJSON", creation((j) => delete j.rp.name), "TypeError"],
    ["no user name", "parseCreationOptionsFromJSON", creation((j) => delete j.user.name), "TypeError"],
    ["parameters that are no list", "parseCreationOptionsFromJSON", creation((j) => { j.pubKeyCredParams = { alg: -7 }; }), "TypeError"],
    ["a parameter without alg", "parseCreationOptionsFromJSON", creation((j) => { j.pubKeyCredParams = [{ type: "public-key" }]; }), "TypeError"],
    ["a descriptor without type", "parseRequestOptionsFromJSON", request((j) => { j.allowCredentials = [{ id: "AQ" }]; }), "TypeError"],
    ["a standard Base64 challenge", "parseCreationOptionsFromJSON", creation((j) => { j.challenge = "a+b/"; }), "EncodingError"],
    ["a text one character too long", "parseRequestOptionsFromJSON", request((j) => { j.challenge = "AQIDB"; }), "EncodingError"],
    ["white space in a user id", "parseCreationOptionsFromJSON", creation((j) => { j.user.id = "dXNl ci0x"; }), "EncodingError"],
    ["a bad credential id", "parseRequestOptionsFromJSON", request((j) => { j.allowCredentials[0].id = "A=QI"; }), "EncodingError"],
    ["a bad PRF input", "parseRequestOptionsFromJSON", request((j) => { j.extensions = { prf: { eval: { first: "%%" } } }; }), "EncodingError"],
    // Every member is read before any text is decoded.
    ["a bad challenge and no user", "parseCreationOptionsFromJSON", creation((j) => { j.challenge = "!"; delete j.user; }), "TypeError"]
  ];
  for (const [name, method, argument, error] of cases) {
    p.window.argument = argument;
    const call = "PublicKeyCredential." + method + (argument === undefined && name === "no argument" ? "()" : "(argument)");
    assert.throws(() => p.run(call), (thrown) => thrown.name === error && /^Failed to execute '/.test(thrown.message), name);
  }
  // Padding as the standard alphabet writes it is forgiven, and a wider alphabet is not.
  assert.deepEqual(bytesIn(p.run("PublicKeyCredential.parseRequestOptionsFromJSON({ challenge: 'AQI=' }).challenge")), [1, 2]);
  assert.deepEqual(bytesIn(p.run("PublicKeyCredential.parseRequestOptionsFromJSON({ challenge: '' }).challenge")), []);
});
