// The page's Notification class and the Web Badging API, backed by desktop notifications and the
// app's badge. Installed at document start, before the page's own scripts, so feature tests find
// them. A notification the user clicks is routed back through window.__trovNotificationClick.
(function () {
  "use strict";

  var native = window.__TROV_NATIVE__;
  if (!native || !native.core || typeof native.core.invoke !== "function") {
    return;
  }
  if (typeof EventTarget !== "function" || typeof Event !== "function") {
    return;
  }
  if (window.__TROV_NOTIFICATIONS__) {
    return;
  }
  Object.defineProperty(window, "__TROV_NOTIFICATIONS__", { value: true });

  var invoke = native.core.invoke;
  var MAX_LIVE = 200;
  var FOCUS_CLICK_WINDOW = 60000;
  var BADGE_LIMIT = 99999;
  var HANDLER_EVENTS = ["click", "close", "show", "error"];

  var counter = 0;
  var sequence = 0;
  var interactions = 0;
  var live = new Map();
  var pendingFocusClick = null;
  var pageManagesBadge = false;
  var autoBadgeActive = false;
  var permission = "granted";
  var hidden = new WeakMap();

  function ignore() {}

  function makeId() {
    counter += 1;
    return "trov-" + counter + "-" + Math.random().toString(36).slice(2, 10);
  }

  function raisedInBackground() {
    try {
      return typeof document.hasFocus !== "function" || !document.hasFocus();
    } catch (error) {
      return true;
    }
  }

  // Some engines refuse `new EventTarget()`; there a document fragment, which is a real event
  // target, is given the notification's prototype instead.
  var Base = EventTarget;
  try {
    new EventTarget();
  } catch (error) {
    Base = function FragmentEventTarget() {
      var fragment = document.createDocumentFragment();
      Object.setPrototypeOf(fragment, new.target ? new.target.prototype : FragmentEventTarget.prototype);
      return fragment;
    };
    Base.prototype = Object.create(EventTarget.prototype, {
      constructor: { value: Base, writable: true, configurable: true }
    });
  }

  function text(value) {
    return value === undefined || value === null ? "" : String(value);
  }

  function withdraw(id) {
    invoke("close_notification", { id: id }).catch(function (error) {
      console.warn("[Trov] Failed to withdraw notification:", error);
    });
  }

  function forget(notification) {
    var own = hidden.get(notification);
    if (own && live.get(own.id) === notification) {
      live.delete(own.id);
    }
    if (own && pendingFocusClick && pendingFocusClick.id === own.id) {
      pendingFocusClick = null;
    }
  }

  function raiseBadge() {
    if (pageManagesBadge) {
      return;
    }
    autoBadgeActive = true;
    invoke("increment_dock_badge").catch(ignore);
  }

  // Hands a new notification to the native side and settles its events once the answer is in.
  function send(notification, id, note) {
    invoke("send_notification", {
      params: {
        id: id,
        title: notification.title,
        body: notification.body,
        icon: notification.icon,
        silent: notification.silent
      }
    }).then(function (answer) {
      if (live.get(id) !== notification) {
        // Closed or replaced while the native side was showing it: take it down again.
        withdraw(id);
        return;
      }
      var outcome = answer && typeof answer === "object" ? answer : {};
      var unread = interactions === note.interactions;
      if (outcome.suppressed === true) {
        // Another window showed the same message; only the badge bookkeeping is shared.
        forget(notification);
        if (unread && !pageManagesBadge) {
          autoBadgeActive = true;
        }
        return;
      }
      if (unread && note.sequence === sequence && note.background && outcome.nativeClick !== true) {
        pendingFocusClick = { id: id, time: note.time };
      }
      notification.dispatchEvent(new Event("show"));
      if (unread) {
        raiseBadge();
      }
    }, function () {
      if (live.get(id) === notification) {
        forget(notification);
        notification.dispatchEvent(new Event("error"));
      }
    });
  }

  class TrovNotification extends Base {
    constructor(title, options) {
      super();
      var opts = options && typeof options === "object" ? options : {};
      var icon = text(opts.icon);
      if (icon.charAt(0) === "/") {
        icon = window.location.origin + icon;
      }
      this.title = text(title);
      this.body = text(opts.body);
      this.tag = text(opts.tag);
      this.data = opts.data === undefined ? null : opts.data;
      this.dir = opts.dir === undefined ? "auto" : text(opts.dir);
      this.lang = text(opts.lang);
      this.silent = opts.silent === undefined || opts.silent === null ? false : Boolean(opts.silent);
      this.requireInteraction = Boolean(opts.requireInteraction);
      this.timestamp = typeof opts.timestamp === "number" ? opts.timestamp : Date.now();
      this.icon = icon;

      var id = makeId();
      hidden.set(this, { id: id, handlers: Object.create(null) });

      if (this.tag !== "") {
        var self = this;
        Array.from(live.values()).forEach(function (other) {
          if (other !== self && other.tag === self.tag) {
            other.close();
          }
        });
      }
      live.set(id, this);
      while (live.size > MAX_LIVE) {
        live.values().next().value.close();
      }

      sequence += 1;
      var note = {
        background: raisedInBackground(),
        time: Date.now(),
        interactions: interactions,
        sequence: sequence
      };
      pendingFocusClick = null;
      send(this, id, note);
    }

    close() {
      var own = hidden.get(this);
      if (!own || live.get(own.id) !== this) {
        return;
      }
      forget(this);
      withdraw(own.id);
      var notification = this;
      setTimeout(function () {
        notification.dispatchEvent(new Event("close"));
      }, 0);
    }

    static get permission() {
      return permission;
    }

    static set permission(value) {
      permission = value;
    }

    static requestPermission(callback) {
      if (typeof callback === "function") {
        callback(permission);
      }
      return Promise.resolve(permission);
    }
  }

  HANDLER_EVENTS.forEach(function (type) {
    Object.defineProperty(TrovNotification.prototype, "on" + type, {
      configurable: true,
      enumerable: true,
      get: function () {
        var own = hidden.get(this);
        return own && own.handlers[type] ? own.handlers[type] : null;
      },
      set: function (handler) {
        var own = hidden.get(this);
        if (!own) {
          return;
        }
        if (own.handlers[type]) {
          this.removeEventListener(type, own.handlers[type]);
          own.handlers[type] = null;
        }
        if (typeof handler === "function") {
          own.handlers[type] = handler;
          this.addEventListener(type, handler);
        }
      }
    });
  });

  function clickNotification(id) {
    var notification = live.get(String(id));
    if (!notification) {
      return;
    }
    pendingFocusClick = null;
    notification.dispatchEvent(new Event("click", { cancelable: true }));
  }

  Object.defineProperty(window, "Notification", {
    value: TrovNotification,
    writable: true,
    configurable: true,
    enumerable: false
  });

  Object.defineProperty(window, "__trovNotificationClick", {
    value: clickNotification,
    writable: true,
    configurable: true,
    enumerable: false
  });

  // A window that gets focus back soon after a background notification was most likely brought
  // forward by a click on it, where the native side cannot report clicks itself.
  window.addEventListener("focus", function (event) {
    if (event.target !== window) {
      return;
    }
    interactions += 1;
    var pending = pendingFocusClick;
    pendingFocusClick = null;
    if (pending && Date.now() - pending.time <= FOCUS_CLICK_WINDOW) {
      clickNotification(pending.id);
    }
  });

  function onInteraction() {
    interactions += 1;
    pendingFocusClick = null;
    if (autoBadgeActive && !pageManagesBadge) {
      autoBadgeActive = false;
      invoke("clear_dock_badge").catch(ignore);
    }
  }
  document.addEventListener("click", onInteraction, true);
  document.addEventListener("keydown", onInteraction, true);

  function setAppBadge(count) {
    if (count === undefined) {
      pageManagesBadge = true;
      return invoke("set_dock_badge_label", { label: "\u2022" }).then(ignore, ignore);
    }
    if (typeof count !== "number" || !isFinite(count)) {
      return Promise.reject(new TypeError("Badge count must be a finite number."));
    }
    var n = Math.floor(count);
    if (n <= 0) {
      pageManagesBadge = false;
      return invoke("clear_dock_badge").then(ignore, ignore);
    }
    pageManagesBadge = true;
    return invoke("set_dock_badge", { count: Math.min(n, BADGE_LIMIT) }).then(ignore, ignore);
  }

  function clearAppBadge() {
    pageManagesBadge = false;
    return invoke("clear_dock_badge").then(ignore, ignore);
  }

  [["setAppBadge", setAppBadge], ["clearAppBadge", clearAppBadge]].forEach(function (entry) {
    Object.defineProperty(window.navigator, entry[0], {
      value: entry[1],
      writable: true,
      configurable: true,
      enumerable: true
    });
  });
})();
