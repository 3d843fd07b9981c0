// A registered content script: it marks the document, in which the page can see it, and says
// that it reached the extension's API.
document.documentElement.dataset.registered = typeof chrome.runtime.id === 'string' ? 'with-api' : 'without-api';
