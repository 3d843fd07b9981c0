// Reads the settings that the settings page wrote.
chrome.storage.local.get('settings').then(({ settings }) => { self.settings = settings; });
