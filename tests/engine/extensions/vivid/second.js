// Sees what the first script declared, then talks to the background and answers the tabs.
globalThis.vividOrder.push('second:' + vividStarted);
const isTop = window === window.top;
chrome.runtime.sendMessage({ hello: location.pathname }).then(
  (answer) => { globalThis.vividAnswer = answer; },
  (error) => { globalThis.vividAnswer = 'error:' + error.message; });
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message.who === 'frames') {
    sendResponse({ path: location.pathname, top: isTop });
    return undefined;
  }
  return undefined;
});
chrome.storage.onChanged.addListener((changes, area) => {
  (globalThis.vividChanges = globalThis.vividChanges || []).push(Object.keys(changes).join() + ':' + area);
});
document.addEventListener('DOMContentLoaded', () => {
  document.documentElement.setAttribute('data-vivid', globalThis.vividOrder.join(','));
});
