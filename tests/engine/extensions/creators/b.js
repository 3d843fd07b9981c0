// Tells the top frame which frames this entry reached, and keeps it in the world of the frame.
globalThis.creatorMarks = (globalThis.creatorMarks || []).concat('B');
window.top.postMessage({ creatorMark: 'B', href: location.href }, '*');
