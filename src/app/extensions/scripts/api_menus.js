  // ---- contextMenus and menus (a piece of extension_api.js) ----

  if (!content && (setup.permissions.indexOf('contextMenus') >= 0 || setup.permissions.indexOf('menus') >= 0)) {
    const background = setup.manifest && setup.manifest.background || {};
    // An extension whose background comes and goes names its items and hears their clicks
    // through onClicked, as it cannot keep functions.
    const lazy = !!background.service_worker || (setup.manifestVersion === 2 && background.persistent === false);
    const onclicks = new Map();
    let nextId = 1;
    const keyOf = function (id) {
      return typeof id + ':' + String(id);
    };

    // The properties without onclick, which stays here; absent values go as null.
    function split(properties) {
      const sent = {};
      let onclick;
      let given = false;
      if (properties && typeof properties === 'object') {
        for (const name of Object.keys(properties)) {
          if (name === 'onclick') {
            onclick = properties[name];
            given = true;
          } else {
            sent[name] = properties[name] === undefined ? null : properties[name];
          }
        }
      }
      return { sent: properties && typeof properties === 'object' ? sent : properties === undefined ? null : properties, onclick: onclick, given: given };
    }

    // onclick functions hear their clicks as the event's first listener.
    function runOnclick(info, tab) {
      const onclick = onclicks.get(keyOf(info.menuItemId));
      if (typeof onclick === 'function') onclick(info, tab);
    }
    const onClicked = makeEvent('contextMenus.onClicked');
    function keepOnclick(id, onclick) {
      if (typeof onclick !== 'function') {
        onclicks.delete(keyOf(id));
        return;
      }
      onclicks.set(keyOf(id), onclick);
      const list = listeners.get('contextMenus.onClicked');
      if (list.indexOf(runOnclick) < 0) list.unshift(runOnclick);
      startListening();
    }

    // create(createProperties [, callback]) answers the item's id at once; how the call went
    // reaches the callback.
    function create(properties, callback) {
      const parts = split(properties);
      const named = parts.sent && typeof parts.sent === 'object' && parts.sent.id !== null && parts.sent.id !== undefined;
      const made = named ? null : nextId++;
      const id = named ? parts.sent.id : made;
      let done;
      if (lazy && !named) {
        done = PromiseClass.reject(new Error('Extensions using event pages or Service Workers must pass an id parameter to chrome.contextMenus.create'));
      } else if (lazy && typeof parts.onclick === 'function') {
        done = PromiseClass.reject(new Error('Extensions using event pages or Service Workers cannot pass an onclick parameter to chrome.contextMenus.create. Instead, use the chrome.contextMenus.onClicked event.'));
      } else {
        done = call('contextMenus', 'create', [parts.sent, made]);
      }
      done.then(function () {
        if (parts.given) keepOnclick(id, parts.onclick);
        if (typeof callback === 'function') callback();
      }, function (error) {
        if (typeof callback === 'function') withLastError(error && error.message || String(error), callback);
        else report(error);
      });
      return id;
    }

    const update = asyncMethod(function (id, properties) {
      const parts = split(properties);
      if (lazy && typeof parts.onclick === 'function') {
        return PromiseClass.reject(new Error('Extensions using event pages or Service Workers cannot pass an onclick parameter to chrome.contextMenus.update. Instead, use the chrome.contextMenus.onClicked event.'));
      }
      return call('contextMenus', 'update', [id === undefined ? null : id, parts.sent]).then(function () {
        if (parts.given) keepOnclick(id, parts.onclick);
      });
    });
    const remove = asyncMethod(function (id) {
      return call('contextMenus', 'remove', [id === undefined ? null : id]).then(function () {
        onclicks.delete(keyOf(id));
      });
    });
    const removeAll = asyncMethod(function () {
      return call('contextMenus', 'removeAll', []).then(function () {
        onclicks.clear();
      });
    });

    const methods = { create: create, update: update, remove: remove, removeAll: removeAll, onClicked: onClicked, ACTION_MENU_TOP_LEVEL_LIMIT: 6 };
    api.contextMenus = Object.freeze(methods);
    // Other browsers' menus: the same items, with events and a refresh that never have anything
    // to do here.
    api.menus = Object.freeze(Object.assign({}, methods, {
      refresh: asyncMethod(function () {
        return undefined;
      }),
      onShown: makeEvent('menus.onShown'),
      onHidden: makeEvent('menus.onHidden'),
    }));
  }
