// A background page of version 2: counts the pages its content script reports.
var seen = [];
chrome.runtime.onMessage.addListener(function (message, sender, sendResponse) {
  if (message.classic) {
    seen.push(message.classic);
    sendResponse(seen.length);
  }
});
