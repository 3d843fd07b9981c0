// Tells the top frame which frames this entry reached, and keeps it in the world of the frame.
globalThis.creatorMarks = (globalThis.creatorMarks || []).concat('A');
window.top.postMessage({ creatorMark: 'A', href: location.href }, '*');
