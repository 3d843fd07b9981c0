// What the user right-clicked, told to the shell just before the engine's context menu opens:
// the selection, the frame and the element under the pointer, which the engine's own account of
// the click leaves out. It runs in a script world of its own in every frame of the shell's tabs,
// out of the pages' reach, and only for the pointer's own events.
(function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.trovMenuProbe;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  // Longer selections are cut, as browsers cut what they hand on.
  const longestSelection = 10000;
  const textInputs = ['', 'text', 'search', 'url', 'email', 'tel', 'password', 'number'];

  function editable(element) {
    if (!element) return false;
    if (element.isContentEditable) return true;
    const tag = element.tagName;
    if (tag === 'TEXTAREA') return !element.readOnly && !element.disabled;
    if (tag === 'INPUT') return textInputs.indexOf(String(element.type || '').toLowerCase()) >= 0 && !element.readOnly && !element.disabled;
    return false;
  }

  function selectionIn(element) {
    try {
      if (element && (element.tagName === 'TEXTAREA' || element.tagName === 'INPUT') && typeof element.selectionStart === 'number') {
        return String(element.value).substring(element.selectionStart, element.selectionEnd);
      }
      return String(window.getSelection());
    } catch (_) {
      return '';
    }
  }

  window.addEventListener('contextmenu', function (event) {
    if (!event.isTrusted) return;
    let target = event.target;
    if (target && target.nodeType !== 1) target = target.parentElement;
    let media = '';
    let src = '';
    if (target && (target.tagName === 'IMG' || target.tagName === 'VIDEO' || target.tagName === 'AUDIO')) {
      media = target.tagName === 'IMG' ? 'image' : target.tagName.toLowerCase();
      src = String(target.currentSrc || target.src || '');
    }
    const anchor = target && target.closest ? target.closest('a[href], area[href]') : null;
    post(stringify({
      selection: selectionIn(target).slice(0, longestSelection),
      frameUrl: String(location.href),
      top: window === window.top,
      editable: editable(target),
      media: media,
      src: src,
      link: anchor ? String(anchor.href) : '',
    }));
  }, true);
})();
