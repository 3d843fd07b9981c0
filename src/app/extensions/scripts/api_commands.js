  // ---- commands (a piece of extension_api.js) ----

  if (!content) {
    api.commands = Object.freeze({
      getAll: remote('commands', 'getAll', null),
      onCommand: makeEvent('commands.onCommand'),
    });
  }
