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

  function buildToast(message, action) {
    var toast = document.createElement("div");
    toast.textContent = message === undefined || message === null ? "" : String(message);
    var style = toast.style;
    style.position = "fixed";
    style.bottom = "24px";
    style.right = "28px";
    style.height = "32px";
    style.lineHeight = "32px";
    style.padding = "0 12px";
    style.minWidth = "80px";
    style.maxWidth = "60%";
    style.overflow = "hidden";
    style.whiteSpace = "nowrap";
    style.textOverflow = "ellipsis";
    style.boxSizing = "border-box";
    style.color = "#ffffff";
    style.textAlign = "center";
    style.borderRadius = "8px";
    style.background = "rgba(0, 0, 0, 0.8)";
    style.fontSize = "13px";
    style.zIndex = "999999";
    if (typeof action === "string" && action !== "") {
      style.cursor = "pointer";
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
    var toast = buildToast(message, action);
    var duration = typeof action === "string" && action !== "" ? ACTION_DURATION : PLAIN_DURATION;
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
