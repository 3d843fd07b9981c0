// The navigation fixture's worker: it notes the navigation events it hears, with the frame and
// the address; the tests read them from outside.
self.heard = [];
for (const name of ['onBeforeNavigate', 'onCommitted', 'onDOMContentLoaded', 'onCompleted', 'onErrorOccurred', 'onHistoryStateUpdated',
  'onReferenceFragmentUpdated']) {
  chrome.webNavigation[name].addListener((details) => {
    if (typeof details.timeStamp !== 'number' || details.tabId !== 1) self.heard.push(['malformed', name]);
    self.heard.push([name, details.frameId, details.url]);
  });
}
