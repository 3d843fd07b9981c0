  // ---- alarms (a piece of extension_api.js) ----

  if (!content && setup.permissions.indexOf('alarms') >= 0) {
    const alarmOrNothing = function (alarm) {
      return alarm === null ? undefined : alarm;
    };
    api.alarms = Object.freeze({
      // create([name,] alarmInfo): the name may be left out.
      create: asyncMethod(function () {
        const args = Array.prototype.slice.call(arguments);
        if (args.length === 1 && typeof args[0] !== 'string') args.unshift(null);
        return call('alarms', 'create', args.map(function (value) {
          return value === undefined ? null : value;
        })).then(function () {});
      }),
      get: remote('alarms', 'get', alarmOrNothing),
      getAll: remote('alarms', 'getAll', null),
      clear: remote('alarms', 'clear', null),
      clearAll: remote('alarms', 'clearAll', null),
      onAlarm: makeEvent('alarms.onAlarm'),
    });
  }
