// Notes every alarm in its storage, which outlives the worker's suspensions; the first alarm is
// made once, at installation.
chrome.runtime.onInstalled.addListener(() => {
  chrome.alarms.create('soon', { delayInMinutes: 0.005 });
});
chrome.alarms.onAlarm.addListener((alarm) => {
  chrome.storage.local.get({ rings: [] }).then((items) => chrome.storage.local.set({ rings: items.rings.concat([alarm.name]) }));
});
