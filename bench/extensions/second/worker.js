// Answers its content script with the number of pages it has seen.
let pages = 0;
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  pages += 1;
  sendResponse({ pages });
});
