// A content script on every page: marks the document it ran in.
document.documentElement.dataset.marked = 'yes';
