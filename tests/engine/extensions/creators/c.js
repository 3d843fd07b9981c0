// Tells the top frame which frames this entry reached, and keeps it in the world of the frame.
globalThis.creatorMarks = (globalThis.creatorMarks || []).concat('C');
window.top.postMessage({ creatorMark: 'C', href: location.href }, '*');
