  // ---- action, browserAction and pageAction (a piece of extension_api.js) ----

  if (!content) {
    const manifest = setup.manifest || {};
    const declared = function (key) {
      return manifest[key] && typeof manifest[key] === 'object' && !Array.isArray(manifest[key]);
    };
    const actionOf = function (ns, methods, events) {
      const made = {};
      for (const method of methods) made[method] = remote(ns, method, null);
      // Setters answer nothing.
      for (const method of methods) {
        if (/^(set|enable|disable|show|hide)/.test(method)) made[method] = remote(ns, method, function () {});
      }
      for (const event of events) made[event] = makeEvent(ns + '.' + event);
      return Object.freeze(made);
    };
    const shared = ['setTitle', 'getTitle', 'setIcon', 'setPopup', 'getPopup'];
    const badges = ['setBadgeText', 'getBadgeText', 'setBadgeBackgroundColor', 'getBadgeBackgroundColor', 'setBadgeTextColor', 'getBadgeTextColor'];
    if (setup.manifestVersion === 3 && declared('action')) {
      api.action = actionOf('action', shared.concat(badges, ['enable', 'disable', 'isEnabled', 'getUserSettings', 'openPopup']), ['onClicked']);
    } else if (setup.manifestVersion === 2 && declared('browser_action')) {
      api.browserAction = actionOf('browserAction', shared.concat(badges, ['enable', 'disable', 'isEnabled', 'openPopup']), ['onClicked']);
    } else if (setup.manifestVersion === 2 && declared('page_action')) {
      api.pageAction = actionOf('pageAction', shared.concat(['show', 'hide', 'isShown']), ['onClicked']);
    }
  }
