// Top frame only, once the document is parsed.
var classicState = document.readyState;
var classicFrames = window === window.top ? 'top' : 'sub';
chrome.runtime.sendMessage({ classic: location.pathname }, function (count) {
  window.classicCount = chrome.runtime.lastError ? 'error:' + chrome.runtime.lastError.message : count;
});
