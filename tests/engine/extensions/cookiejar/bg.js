// The cookies fixture's background: it keeps what onChanged told it.
self.changes = [];
chrome.cookies.onChanged.addListener((info) => {
  self.changes.push((info.removed ? 'removed ' : 'added ') + info.cookie.name + '=' + info.cookie.value + ' ' + info.cause);
});
