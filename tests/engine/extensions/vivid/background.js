// The service worker: answers content scripts and keeps a count in its storage.
self.installs = [];
self.frames = [];
chrome.runtime.onInstalled.addListener((details) => { self.installs.push(details.reason); });
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message.hello !== undefined) {
    self.frames.push(sender.frameId);
    chrome.storage.local.get({ greetings: 0 }).then((items) => {
      const greetings = items.greetings + 1;
      chrome.storage.local.set({ greetings }).then(() => {
        sendResponse({ echo: message.hello, tab: sender.tab ? sender.tab.id : null, frame: sender.frameId, greetings });
      });
    });
    return true;
  }
  return undefined;
});
// Keeps, when it is suspended, what it would lose.
chrome.runtime.onSuspend.addListener(() => { chrome.storage.local.set({ framesBeforeSuspension: self.frames.length }); });
