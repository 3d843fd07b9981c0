// Tells the worker of every page.
chrome.runtime.sendMessage({ page: location.pathname });
