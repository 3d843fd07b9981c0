document.getElementById('name').textContent = chrome.i18n.getMessage('extensionName');
window.popupReady = true;
