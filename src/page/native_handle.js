// The app's own handle on the native side, window.__TROV_NATIVE__. Pages and the later pieces
// call page commands through it; the window shell's internals object itself is never handed out.
// The handle is frozen and defined once, so a page cannot swap parts of it.
(function () {
  "use strict";

  if ("__TROV_NATIVE__" in window) {
    return;
  }

  var UNAVAILABLE = "[Trov] native bridge unavailable";

  function internals() {
    var shell = window.__TROV_SHELL_INTERNALS__;
    return shell && typeof shell.invoke === "function" ? shell : null;
  }

  // The internals are looked up on every call rather than once, so a handle made before the shell
  // finished setting up still works afterwards.
  function invoke(command, args, options) {
    var shell = internals();
    if (!shell) {
      return Promise.reject(UNAVAILABLE);
    }
    try {
      return Promise.resolve(shell.invoke(command, args, options));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function currentLabel() {
    var shell = window.__TROV_SHELL_INTERNALS__;
    var metadata = shell && shell.metadata;
    var current = metadata && metadata.currentWindow;
    return current && typeof current.label === "string" ? current.label : undefined;
  }

  function windowArgs(extra) {
    var args = {};
    var label = currentLabel();
    if (label !== undefined) {
      args.label = label;
    }
    if (extra !== undefined) {
      args.value = extra;
    }
    return args;
  }

  function windowCommand(name) {
    return function () {
      return invoke("plugin:window|" + name, windowArgs());
    };
  }

  function windowSetter(name) {
    return function (value) {
      return invoke("plugin:window|" + name, windowArgs(value));
    };
  }

  // Freezes before descending, so cycles such as a function's prototype.constructor end.
  function deepFreeze(value) {
    Object.freeze(value);
    Object.getOwnPropertyNames(value).forEach(function (key) {
      var member = value[key];
      if (member && (typeof member === "object" || typeof member === "function") && !Object.isFrozen(member)) {
        deepFreeze(member);
      }
    });
    return value;
  }

  function getCurrentWindow() {
    return deepFreeze({
      close: windowCommand("close"),
      startDragging: windowCommand("start_dragging"),
      isFullscreen: windowCommand("is_fullscreen"),
      setFullscreen: windowSetter("set_fullscreen"),
      toggleMaximize: windowCommand("toggle_maximize"),
      maximize: windowCommand("maximize"),
      minimize: windowCommand("minimize"),
      setResizable: windowSetter("set_resizable"),
      theme: windowCommand("theme")
    });
  }

  function open(path, application) {
    return invoke("plugin:shell|open", { path: path, with: application });
  }

  var handle = deepFreeze({
    core: { invoke: invoke },
    window: { getCurrentWindow: getCurrentWindow },
    shell: { open: open }
  });

  Object.defineProperty(window, "__TROV_NATIVE__", {
    value: handle,
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
