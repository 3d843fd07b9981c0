// The tab fixture's worker: it notes the tab events it hears; the tests drive its API from
// outside.
self.heard = [];
for (const name of ['onCreated', 'onUpdated', 'onActivated', 'onRemoved']) {
  chrome.tabs[name].addListener((...args) => self.heard.push([name, ...args]));
}
chrome.windows.onFocusChanged.addListener((id) => self.heard.push(['onFocusChanged', id]));
