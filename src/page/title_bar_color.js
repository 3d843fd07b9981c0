// Colours a transparent title bar like the top edge of the page. The colour is sampled from what is
// painted at the top of the page, falling back to the page's theme-color, and only a change is sent.
// Besides a periodic look, it samples again when the theme watcher (added before this piece) sees
// the page's theme hints or the system preference change.
(function () {
  "use strict";

  if (window.__TROV_TITLE_BAR_COLOR__) {
    return;
  }
  Object.defineProperty(window, "__TROV_TITLE_BAR_COLOR__", { value: true });

  var CHANGE_DELAY = 150;
  var PERIOD = 1500;
  var watchThemeHints = window.__TROV_WATCH_THEME_HINTS__;

  var context = null;
  var lastSent = null;
  var warned = false;
  var scheduled = null;

  function paintContext() {
    if (!context) {
      var canvas = document.createElement("canvas");
      canvas.width = 1;
      canvas.height = 1;
      context = canvas.getContext("2d", { willReadFrequently: true });
    }
    return context;
  }

  // The opaque colour of a CSS colour text, or null. Painting the colour lets the engine parse every
  // colour syntax it knows; a text it rejects leaves the transparent fill in place.
  function resolveColor(text) {
    if (typeof text !== "string") {
      return null;
    }
    var value = text.trim();
    if (value === "" || value.toLowerCase() === "transparent") {
      return null;
    }
    var ctx = paintContext();
    if (!ctx) {
      return null;
    }
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "transparent";
    ctx.fillStyle = value;
    ctx.fillRect(0, 0, 1, 1);
    var pixel = ctx.getImageData(0, 0, 1, 1).data;
    if (pixel[3] < 128) {
      return null;
    }
    return { red: pixel[0], green: pixel[1], blue: pixel[2] };
  }

  function sampleAt(x) {
    var element = document.elementFromPoint(x, 0);
    while (element && element.nodeType === 1) {
      var color = resolveColor(window.getComputedStyle(element).backgroundColor);
      if (color) {
        return color;
      }
      element = element.parentElement;
    }
    return null;
  }

  function sameColor(a, b) {
    return !!a && !!b && a.red === b.red && a.green === b.green && a.blue === b.blue;
  }

  // The colour most of the top edge shows: the first sample seen again later, else the middle one.
  function pageColor() {
    var width = window.innerWidth;
    var samples = [0.25, 0.5, 0.75].map(function (share) {
      return sampleAt(Math.floor(width * share));
    });
    for (var i = 0; i < samples.length; i++) {
      for (var j = i + 1; j < samples.length; j++) {
        if (sameColor(samples[i], samples[j])) {
          return samples[i];
        }
      }
    }
    return samples[1];
  }

  function themeColor() {
    var metas = document.querySelectorAll('meta[name="theme-color"]');
    for (var i = 0; i < metas.length; i++) {
      var media = metas[i].getAttribute("media");
      if (media && !(typeof window.matchMedia === "function" && window.matchMedia(media).matches)) {
        continue;
      }
      var color = resolveColor(metas[i].getAttribute("content"));
      if (color) {
        return color;
      }
    }
    return null;
  }

  function run() {
    var native = window.__TROV_NATIVE__;
    if (!native || !native.core || typeof native.core.invoke !== "function" || !document.documentElement) {
      return;
    }
    var color = pageColor() || themeColor();
    if (!color || sameColor(color, lastSent)) {
      return;
    }
    lastSent = color;
    native.core.invoke("set_title_bar_color", { red: color.red, green: color.green, blue: color.blue })
      .catch(function (error) {
        if (!warned) {
          warned = true;
          console.warn("[Trov] Failed to color the title bar:", error);
        }
      });
  }

  function schedule() {
    if (scheduled !== null) {
      return;
    }
    scheduled = setTimeout(function () {
      scheduled = null;
      run();
    }, CHANGE_DELAY);
  }

  function install() {
    run();
    if (typeof watchThemeHints === "function") {
      watchThemeHints(schedule, schedule);
    }
    window.addEventListener("load", schedule);
    window.addEventListener("resize", schedule);
    setInterval(schedule, PERIOD);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", install, { once: true });
  } else {
    install();
  }
})();
