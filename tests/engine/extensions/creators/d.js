// Tells the top frame which frames this entry reached, and keeps it in the world of the frame.
globalThis.creatorMarks = (globalThis.creatorMarks || []).concat('D');
window.top.postMessage({ creatorMark: 'D', href: location.href }, '*');
