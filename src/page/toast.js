// trovToast(message, action): a short notice at the bottom right of the page. The native side calls
// it, for example when a download has finished, with "reveal_download" as the action that a click
// runs. The message is plain text: it may hold a file name chosen by a web site, so it is never
// parsed as HTML.
(function () {
  "use strict";

  var PLAIN_DURATION = 3000;
  var ACTION_DURATION = 6000;
  var FADE_DURATION = 500;

  function invokeAction(action) {
    var native = window.__TROV_NATIVE__;
    if (!native || !native.core || typeof native.core.invoke !== "function") {
      return;
    }
    native.core.invoke(action, {}).catch(function () {
      // The toast only offers a shortcut; a refused action leaves nothing to repair.
    });
  }

  // `action` is the page command a click runs, or null for a plain notice.
  function buildToast(message, action) {
    var toast = document.createElement("div");
    toast.textContent = message === undefined || message === null ? "" : String(message);
    Object.assign(toast.style, {
      position: "fixed",
      bottom: "24px",
      right: "28px",
      height: "32px",
      lineHeight: "32px",
      padding: "0 12px",
      minWidth: "80px",
      maxWidth: "60%",
      overflow: "hidden",
      whiteSpace: "nowrap",
      textOverflow: "ellipsis",
      boxSizing: "border-box",
      color: "#ffffff",
      textAlign: "center",
      borderRadius: "8px",
      background: "rgba(0, 0, 0, 0.8)",
      fontSize: "13px",
      zIndex: "999999"
    });
    if (action !== null) {
      toast.style.cursor = "pointer";
      toast.addEventListener("click", function () {
        invokeAction(action);
      });
    }
    return toast;
  }

  function show(toast, duration) {
    (document.body || document.documentElement).appendChild(toast);
    setTimeout(function () {
      toast.style.transition = "transform 0.5s ease-in, opacity 0.5s ease-in";
      toast.style.opacity = "0";
      setTimeout(function () {
        toast.remove();
      }, FADE_DURATION);
    }, duration);
  }

  // Defined at once rather than when the document is ready, so a download that finishes while a
  // page is still loading still gets its notice: it waits for the body.
  function trovToast(message, action) {
    var command = typeof action === "string" && action !== "" ? action : null;
    var toast = buildToast(message, command);
    var duration = command !== null ? ACTION_DURATION : PLAIN_DURATION;
    if (document.body || document.readyState !== "loading") {
      show(toast, duration);
    } else {
      document.addEventListener("DOMContentLoaded", function () {
        show(toast, duration);
      }, { once: true });
    }
  }

  window.trovToast = trovToast;
})();
