// Notes the commands it hears, with the tab they came with.
chrome.commands.onCommand.addListener((command, tab) => {
  chrome.storage.local.get({ heard: [] }).then((items) => chrome.storage.local.set({ heard: items.heard.concat([command + ' ' + typeof tab.id]) }));
});
