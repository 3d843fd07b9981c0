// A background page of version 2, which stays: remembers when it started.
chrome.storage.local.set({ started: Date.now() });
