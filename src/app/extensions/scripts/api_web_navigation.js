  // ---- webNavigation (a piece of extension_api.js) ----

  if (!content && setup.permissions.indexOf('webNavigation') >= 0) {
    api.webNavigation = Object.freeze({
      getFrame: remote('webNavigation', 'getFrame', null),
      getAllFrames: remote('webNavigation', 'getAllFrames', null),
      onBeforeNavigate: makeEvent('webNavigation.onBeforeNavigate'),
      onCommitted: makeEvent('webNavigation.onCommitted'),
      onDOMContentLoaded: makeEvent('webNavigation.onDOMContentLoaded'),
      onCompleted: makeEvent('webNavigation.onCompleted'),
      onErrorOccurred: makeEvent('webNavigation.onErrorOccurred'),
      onHistoryStateUpdated: makeEvent('webNavigation.onHistoryStateUpdated'),
      onReferenceFragmentUpdated: makeEvent('webNavigation.onReferenceFragmentUpdated'),
      onCreatedNavigationTarget: makeEvent('webNavigation.onCreatedNavigationTarget'),
      onTabReplaced: makeEvent('webNavigation.onTabReplaced'),
    });
  }

  // In the frames of tabs: the frame reports its document, when it is parsed and, below the top
  // frame, when it has loaded (the top frame's loads are the shell's to report).
  if (content && setup.webNavigation) {
    const below = window !== window.top;
    const tell = function (kind) {
      call('webNavigation', 'frame', [kind, below && window.parent === window.top]).catch(noop);
    };
    // The frame listens, so that the shell knows it is still there.
    startListening();
    if (below) tell('committed');
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', function () {
      tell('domContentLoaded');
    }, { once: true });
    else tell('domContentLoaded');
    if (below) {
      if (document.readyState === 'complete') tell('completed');
      else window.addEventListener('load', function () {
        tell('completed');
      }, { once: true });
    }
  }
