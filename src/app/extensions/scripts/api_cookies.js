  // ---- cookies (a piece of extension_api.js) ----

  if (!content && setup.permissions.indexOf('cookies') >= 0) {
    api.cookies = Object.freeze({
      get: remote('cookies', 'get', null),
      getAll: remote('cookies', 'getAll', null),
      set: remote('cookies', 'set', null),
      remove: remote('cookies', 'remove', null),
      getAllCookieStores: remote('cookies', 'getAllCookieStores', null),
      onChanged: makeEvent('cookies.onChanged'),
    });
  }
