  // ---- tabs and windows (a piece of extension_api.js) ----

  // A method whose first argument, the tab, may be left out: `leftOut(args)` tells from the
  // arguments given that it was, and the tab of the current window is meant.
  function tabMethod(method, leftOut, shape) {
    const run = remote('tabs', method, shape);
    return asyncMethod(function () {
      const args = Array.prototype.slice.call(arguments);
      if (leftOut(args)) args.unshift(null);
      return run.apply(null, args);
    });
  }

  function objectFirst(args) {
    return args.length > 0 && args[0] !== null && typeof args[0] === 'object' && !Array.isArray(args[0]);
  }

  function nothing() {
    return undefined;
  }

  if (!content) {
    const tabs = {
      TAB_ID_NONE: -1,
      TAB_INDEX_NONE: -1,
      MAX_CAPTURE_VISIBLE_TAB_CALLS_PER_SECOND: 2,
      query: remote('tabs', 'query', null),
      get: remote('tabs', 'get', null),
      // Extension pages are never tabs here.
      getCurrent: remote('tabs', 'getCurrent', nothing),
      update: tabMethod('update', objectFirst, null),
      reload: tabMethod('reload', objectFirst, nothing),
      remove: remote('tabs', 'remove', nothing),
      goBack: remote('tabs', 'goBack', nothing),
      goForward: remote('tabs', 'goForward', nothing),
      getZoom: remote('tabs', 'getZoom', null),
      setZoom: tabMethod('setZoom', function (args) {
        return args.length === 1;
      }, nothing),
      getZoomSettings: remote('tabs', 'getZoomSettings', null),
      detectLanguage: remote('tabs', 'detectLanguage', null),
      sendMessage: asyncMethod(function (tabId, message, options) {
        return call('tabs', 'sendMessage', [tabId === undefined ? null : tabId, message === undefined ? null : message, options || null]).then(function (answer) {
          return answer && answer.responded ? answer.value : undefined;
        });
      }),
      connect: function (tabId, connectInfo) {
        const info = connectInfo && typeof connectInfo === 'object' ? connectInfo : {};
        const name = typeof info.name === 'string' ? info.name : '';
        const id = 'p' + Date.now().toString(36) + Math.random().toString(36).slice(2);
        const port = makePort(id, name);
        startListening();
        call('tabs', 'connect', [tabId === undefined ? null : tabId, connectInfo === undefined ? null : connectInfo, id]).catch(function (error) {
          const entry = ports.get(id);
          if (entry) entry.closed(error.message);
        });
        return port;
      },
      create: remote('tabs', 'create', null),
      onCreated: makeEvent('tabs.onCreated'),
      onActivated: makeEvent('tabs.onActivated'),
      onHighlighted: makeEvent('tabs.onHighlighted'),
      onRemoved: makeEvent('tabs.onRemoved'),
      onUpdated: makeEvent('tabs.onUpdated'),
    };
    // Version 2 puts scripts and style sheets into tabs through tabs itself.
    if (setup.manifestVersion === 2) {
      tabs.executeScript = tabMethod('executeScript', objectFirst, null);
      tabs.insertCSS = tabMethod('insertCSS', objectFirst, nothing);
      tabs.removeCSS = tabMethod('removeCSS', objectFirst, nothing);
    }
    api.tabs = Object.freeze(tabs);
    api.windows = Object.freeze({
      WINDOW_ID_NONE: -1,
      WINDOW_ID_CURRENT: -2,
      getAll: remote('windows', 'getAll', null),
      getCurrent: remote('windows', 'getCurrent', null),
      getLastFocused: remote('windows', 'getLastFocused', null),
      get: remote('windows', 'get', null),
      create: remote('windows', 'create', null),
      onCreated: makeEvent('windows.onCreated'),
      onRemoved: makeEvent('windows.onRemoved'),
      onFocusChanged: makeEvent('windows.onFocusChanged'),
    });
  }
