// A service worker that counts the tabs it hears of and answers messages.
let created = 0;
chrome.tabs.onCreated.addListener(() => { created += 1; });
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  sendResponse({ created });
});
