// Notes every alarm in its storage, which outlives the worker's suspensions; the first alarm is
// made once, at installation. Each start of the worker counts itself in the session storage.
chrome.runtime.onInstalled.addListener(() => {
  chrome.alarms.create('soon', { delayInMinutes: 0.005 });
});
chrome.alarms.onAlarm.addListener((alarm) => {
  chrome.storage.local.get({ rings: [] }).then((items) => chrome.storage.local.set({ rings: items.rings.concat([alarm.name]) }));
});
chrome.storage.session.get({ starts: 0 }).then((items) => chrome.storage.session.set({ starts: items.starts + 1 }));
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  sendResponse('heard ' + message);
});
