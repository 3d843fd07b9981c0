// The shell's settings protocol. With "#apply" the folder's settings go into the extension's
// storage; otherwise the page reports the settings the extension holds.
window.trovSettings = {
  state: '',
  version: '1',
  id: '',
  snapshot: '',
  restart() {
    chrome.runtime.reload();
  },
};

if (location.hash === '#apply') {
  fetch('trov-settings.json')
    .then((response) => response.json())
    .then((settings) => chrome.storage.local.set({ settings }).then(() => settings))
    .then((settings) => {
      trovSettings.id = settings.id;
      trovSettings.state = 'written';
    }, () => {
      trovSettings.state = 'failed';
    });
} else {
  const report = () => chrome.storage.local.get('settings').then(({ settings }) => {
    const current = settings || { id: '' };
    trovSettings.id = current.id;
    trovSettings.snapshot = JSON.stringify(current);
    trovSettings.state = 'ready';
  });
  report();
  chrome.storage.onChanged.addListener(report);
}
