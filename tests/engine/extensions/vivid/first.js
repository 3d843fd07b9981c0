// Runs first, at document start, in every frame of the test pages.
const vividStarted = document.readyState;
globalThis.vividOrder = ['first'];
