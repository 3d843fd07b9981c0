// The context menu fixture's background: an item for links, two for a selection, two for frames
// of one address, and what onClicked told it.
self.clicks = [];
chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.create({ id: 'note-link', title: 'Note this _link', contexts: ['link'] });
  chrome.contextMenus.create({ id: 'find', title: 'Find "%s"', contexts: ['selection'] });
  chrome.contextMenus.create({ id: 'framed-image', title: 'Framed image', contexts: ['image'], documentUrlPatterns: ['*://*/frame.html'] });
  chrome.contextMenus.create({ id: 'frame', title: 'This frame', contexts: ['frame'] });
  chrome.contextMenus.create({ id: 'keep', title: 'Keep', type: 'checkbox', contexts: ['selection'] }, () => {
    self.ready = true;
  });
});
chrome.contextMenus.onClicked.addListener((info, tab) => {
  self.clicks.push({ info: info, tabId: tab && tab.id, tabUrl: tab && tab.url });
});
