// Where every link click and window.open call of the main page goes: it stays in the window,
// opens a popup window, goes to the system browser, or is downloaded by the native side. Also
// receives external links from the page's frames and offers a context menu on media and links.
(function () {
  "use strict";

  // The routing is built on the shared rules of the popup-address piece; without them the page's
  // links are left to the engine.
  var helpers = window.__TROV_PAGE_HELPERS__;
  if (!helpers || window.__TROV_PAGE_LINKS__) {
    return;
  }
  Object.defineProperty(window, "__TROV_PAGE_LINKS__", { value: true });

  var DOWNLOAD_EXTENSIONS = [
    // documents
    "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf", "odt", "ods", "odp",
    "pages", "numbers", "key", "epub", "mobi",
    // archives and installers
    "zip", "rar", "7z", "tar", "gz", "gzip", "bz2", "xz", "lzma", "deb", "rpm", "pkg", "msi",
    "exe", "dmg", "apk", "ipa",
    // data
    "csv", "sql", "db", "sqlite",
    // scripts
    "sh", "bat", "ps1",
    // fonts
    "ttf", "otf", "woff", "woff2", "eot",
    // design
    "ai", "psd", "sketch", "fig", "xd",
    // system and other binaries
    "iso", "img", "bin", "torrent", "jar", "war", "indd", "fla", "swf", "raw"
  ];
  // Media the web view shows by itself: never treated as a download.
  var PREVIEW_EXTENSIONS = [
    "png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "tiff", "tif", "avif", "heic", "heif",
    "mp4", "webm", "mov", "m4v", "mkv", "avi", "ogv",
    "mp3", "wav", "ogg", "flac", "aac", "m4a"
  ];
  var DOWNLOAD_PATH_FRAGMENT = "/download/";
  var FRAME_LINK_TYPE = "trov:frame-external-link";
  var SIGN_IN_FEATURES = "width=1200,height=800,scrollbars=yes,resizable=yes";
  var MENU_ID = "trov-context-menu";
  // Characters that make a decoded file name unsafe or misleading; the encoded form is kept then.
  var UNSAFE_NAME_CHARACTERS = /[\\/:*?"<>|\p{Cc}\p{Cf}]/u;

  var TEXTS = {
    en: {
      downloadImage: "Download Image",
      downloadVideo: "Download Video",
      downloadFile: "Download File",
      copyAddress: "Copy Address",
      openInBrowser: "Open in Browser",
      downloadFailed: "Download failed: ",
      downloadError: "Download Error"
    },
    zh: {
      downloadImage: "\u4e0b\u8f7d\u56fe\u7247", // 下载图片
      downloadVideo: "\u4e0b\u8f7d\u89c6\u9891", // 下载视频
      downloadFile: "\u4e0b\u8f7d\u6587\u4ef6", // 下载文件
      copyAddress: "\u590d\u5236\u5730\u5740", // 复制地址
      openInBrowser: "\u6d4f\u89c8\u5668\u6253\u5f00", // 浏览器打开
      downloadFailed: "\u4e0b\u8f7d\u5931\u8d25: ", // 下载失败:
      downloadError: "\u4e0b\u8f7d\u9519\u8bef" // 下载错误
    }
  };

  // The page's own window.open, saved when the replacement is installed.
  var savedOpen = window.open;
  // Anchors made here to let the web view download a file; the click router leaves them alone.
  var downloadAnchors = new WeakSet();
  // A new-tab link clicked during the current click: {event, anchor, url}.
  var pendingNewTab = null;
  var frameLinksReady = false;
  var queuedFrameLinks = [];

  // ---- shared helpers ----

  var currentConfig = helpers.currentConfig;
  var closestAnchor = helpers.closestAnchor;
  var anchorAddress = helpers.anchorAddress;

  function invoke(command, args) {
    var native = window.__TROV_NATIVE__;
    if (!native || !native.core || typeof native.core.invoke !== "function") {
      return Promise.reject("[Trov] native bridge unavailable");
    }
    return native.core.invoke(command, args);
  }

  function isMac() {
    return helpers.platformText().toLowerCase().indexOf("mac") >= 0;
  }

  function isLinux() {
    return helpers.platformText().toLowerCase().indexOf("linux") >= 0;
  }

  function texts() {
    var language = String((window.navigator && window.navigator.language) || "");
    var chinese = /^zh/i.test(language) || /CN|TW|HK/.test(language);
    return chinese ? TEXTS.zh : TEXTS.en;
  }

  function consume(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function navigateTo(url) {
    window.location.href = url;
  }

  function isHttp(url) {
    return /^https?:/i.test(url);
  }

  // ---- rules ----

  function parseAddress(url) {
    try {
      return new URL(url, window.location.href);
    } catch (error) {
      return null;
    }
  }

  // The text after the last "." of the lower-cased path.
  function extensionOf(path) {
    var dot = path.lastIndexOf(".");
    return dot < 0 ? "" : path.slice(dot + 1);
  }

  function isPreviewableMedia(url) {
    var parsed = parseAddress(url);
    return !!parsed && PREVIEW_EXTENSIONS.indexOf(extensionOf(parsed.pathname.toLowerCase())) >= 0;
  }

  function isDownloadableFile(url) {
    var parsed = parseAddress(url);
    if (!parsed) {
      return false;
    }
    var path = parsed.pathname.toLowerCase();
    var extension = extensionOf(path);
    if (PREVIEW_EXTENSIONS.indexOf(extension) >= 0) {
      return false;
    }
    return parsed.searchParams.has("download") || parsed.searchParams.has("attachment") ||
        DOWNLOAD_EXTENSIONS.indexOf(extension) >= 0 || path.indexOf(DOWNLOAD_PATH_FRAGMENT) >= 0;
  }

  function isSpecialAddress(url) {
    return /^(?:blob|data):/i.test(String(url));
  }

  function shouldBypassTrovLinkHandling(href) {
    var value = String(href === undefined || href === null ? "" : href).trim().toLowerCase();
    return value.indexOf("javascript:") === 0 || value.charAt(0) === "#";
  }

  function isInternal(url) {
    return helpers.isInternalUrl(url, window.location.href);
  }

  function isAuthLinkSafe(url) {
    return typeof window.isAuthLink === "function" && window.isAuthLink(url) === true;
  }

  function isoStamp() {
    return new Date().toISOString().replace(/[:.]/g, "-");
  }

  function guessedImageExtension(url) {
    var text = String(url);
    if (/^data:image\//i.test(text)) {
      var subtype = text.slice("data:image/".length).split(/[;,]/)[0].split("+")[0].toLowerCase();
      if (subtype === "jpeg") {
        return "jpg";
      }
      return subtype !== "" ? subtype : "png";
    }
    var lowered = text.toLowerCase();
    if (lowered.indexOf("jpg") >= 0 || lowered.indexOf("jpeg") >= 0) {
      return "jpg";
    }
    var known = ["png", "gif", "webp", "svg"];
    for (var i = 0; i < known.length; i++) {
      if (lowered.indexOf(known[i]) >= 0) {
        return known[i];
      }
    }
    return "png";
  }

  // The last path segment, decoded when that is safe; null for an unparsable address.
  function lastSegmentName(url) {
    var parsed = parseAddress(url);
    if (!parsed) {
      return null;
    }
    var segments = parsed.pathname.split("/");
    var name = segments[segments.length - 1];
    try {
      var decoded = decodeURIComponent(name);
      if (!UNSAFE_NAME_CHARACTERS.test(decoded)) {
        name = decoded;
      }
    } catch (error) {
      // Not valid percent-encoding: keep the encoded form.
    }
    return name;
  }

  // The file name for saving media: images without a name of their own get a dated image name.
  function getFilenameFromUrl(url) {
    var name = lastSegmentName(url);
    if (name === null) {
      return "image-" + isoStamp() + ".png";
    }
    if (name === "" || name.indexOf(".") < 0) {
      return "image-" + isoStamp() + "." + guessedImageExtension(url);
    }
    return name;
  }

  // The file name for a downloaded link. Such a file is rarely an image, so an address without an
  // extension ("/download/latest", "/export?download=1") keeps its own name instead of being
  // saved as a .png that is not one.
  function linkFilename(url) {
    var name = lastSegmentName(url);
    if (name !== null && name !== "" && name.indexOf(".") < 0) {
      return name;
    }
    if (name === "") {
      return "download";
    }
    return getFilenameFromUrl(url);
  }

  // ---- leaving the app and downloading ----

  // This piece only ever runs in the top frame (frames hand their links up through the subframe
  // bridge), so the address goes straight to the system browser.
  function handleExternalLink(url) {
    if (isSpecialAddress(url)) {
      console.warn("Cannot open special URL with shell:", url);
      return;
    }
    invoke("plugin:shell|open", { path: url }).catch(function (error) {
      console.error("Failed to open URL with shell:", error);
    });
  }

  // Lets the web view download the file itself, through a hidden link with a download attribute.
  function downloadThroughWebView(url, filename) {
    var anchor = document.createElement("a");
    anchor.href = url;
    anchor.setAttribute("download", filename || "");
    anchor.style.display = "none";
    downloadAnchors.add(anchor);
    (document.body || document.documentElement).appendChild(anchor);
    anchor.click();
    anchor.remove();
  }

  function isSameOrigin(url) {
    var parsed = parseAddress(url);
    return !!parsed && parsed.origin === window.location.origin;
  }

  function reportDownloadFailure(filename) {
    var words = texts();
    var message = words.downloadFailed + filename;
    var Notice = window.Notification;
    if (typeof Notice === "function" && Notice.permission === "granted") {
      try {
        new Notice(words.downloadError, { body: message });
        return;
      } catch (error) {
        // Fall through to the console.
      }
    }
    console.error(words.downloadError + ": " + message);
  }

  function downloadFile(url, filename) {
    if (window.trovNativeDownloads === true && (isSpecialAddress(url) || isSameOrigin(url))) {
      downloadThroughWebView(url, filename);
      return Promise.resolve();
    }
    var params = {
      url: url,
      filename: filename,
      language: window.navigator.language,
      user_agent: window.navigator.userAgent,
      page_url: window.location.href
    };
    return invoke("download_file", { params: params }).then(function () {}, function (error) {
      var reason = String(error && error.message !== undefined ? error.message : error);
      if (/^(?:Command )?download_file not allowed/.test(reason)) {
        // This page may not use the native download: the web view's own download still works.
        downloadThroughWebView(url, filename);
        return;
      }
      console.error("Failed to download file:", error);
      reportDownloadFailure(filename);
    });
  }

  // ---- sign-in windows ----

  function callSavedOpen(url, name, features) {
    try {
      return savedOpen.call(window, url, name, features) || null;
    } catch (error) {
      return null;
    }
  }

  function isVendorAccountHost(url) {
    var parsed = parseAddress(url);
    return !!parsed && parsed.hostname.toLowerCase() === "appleid.apple.com";
  }

  function openAuthNavigation(url, name, features) {
    var opened;
    if (name === "AppleAuthentication" || isVendorAccountHost(url)) {
      opened = callSavedOpen(url, name, features);
      if (opened) {
        return opened;
      }
    }
    if ((isMac() || isLinux()) && url && url !== "about:blank") {
      navigateTo(url);
      return window;
    }
    opened = callSavedOpen(url, name, features);
    if (opened) {
      return opened;
    }
    navigateTo(url);
    return window;
  }

  // ---- link clicks ----

  function isOpenInBrowserGesture(event) {
    return isMac() ? event.metaKey === true : event.ctrlKey === true;
  }

  function openInBrowserIfLink(event, anchor) {
    var raw = anchor.getAttribute("href");
    if (raw === null || anchor.hasAttribute("download") || shouldBypassTrovLinkHandling(raw)) {
      return false;
    }
    var address = anchorAddress(anchor);
    if (!isHttp(address)) {
      return false;
    }
    consume(event);
    handleExternalLink(address);
    return true;
  }

  function restoreTargetLater(anchor, target) {
    setTimeout(function () {
      if (target === null) {
        anchor.removeAttribute("target");
      } else {
        anchor.setAttribute("target", target);
      }
    }, 0);
  }

  function keepNewTabInApp(event, anchor, address) {
    var original = anchor.getAttribute("target");
    anchor.setAttribute("target", "_self");
    if (currentConfig().new_window === true) {
      pendingNewTab = { event: event, anchor: anchor, url: address };
      restoreTargetLater(anchor, original);
    }
  }

  function detectAnchorElementClick(event) {
    var anchor = closestAnchor(event.target);
    if (!anchor || downloadAnchors.has(anchor)) {
      return;
    }
    if (isOpenInBrowserGesture(event) && openInBrowserIfLink(event, anchor)) {
      return;
    }
    var config = currentConfig();
    var rawTarget = anchor.getAttribute("target");
    var target = (rawTarget || "").toLowerCase();
    var raw = anchor.getAttribute("href");
    if (raw === null) {
      if (target === "_blank") {
        anchor.setAttribute("target", "_self");
        restoreTargetLater(anchor, rawTarget);
        pendingNewTab = { event: event, anchor: anchor, url: null };
      }
      return;
    }
    var address = anchorAddress(anchor);
    if (shouldBypassTrovLinkHandling(raw) || /^(?:mailto|tel):/i.test(address)) {
      return;
    }
    if (isAuthLinkSafe(address)) {
      consume(event);
      console.log("[Trov] Handling OAuth navigation in-app:", address);
      if (config.new_window === true) {
        openAuthNavigation(address, "", SIGN_IN_FEATURES);
      } else {
        navigateTo(address);
      }
      return;
    }
    if (target === "_blank" || target === "_new") {
      if (config.force_internal_navigation === true) {
        consume(event);
        navigateTo(address);
      } else if (isInternal(address)) {
        keepNewTabInApp(event, anchor, address);
      } else {
        if (target === "_blank") {
          consume(event);
        } else {
          event.preventDefault();
        }
        handleExternalLink(address);
      }
      return;
    }
    if (anchor.hasAttribute("download") || isDownloadableFile(address)) {
      if (isSpecialAddress(address)) {
        return;
      }
      consume(event);
      downloadFile(address, anchor.getAttribute("download") || linkFilename(address));
      return;
    }
    if (target === "" || target === "_self") {
      if (isPreviewableMedia(address)) {
        return;
      }
      if (!isInternal(address) && config.force_internal_navigation !== true) {
        consume(event);
        handleExternalLink(address);
      }
    }
  }

  function detectMiddleClick(event) {
    if (event.button !== 1) {
      return;
    }
    var anchor = closestAnchor(event.target);
    if (anchor && !downloadAnchors.has(anchor)) {
      openInBrowserIfLink(event, anchor);
    }
  }

  // Runs last, in the bubble phase on the window: the page had its chance to handle the click.
  function settlePendingNewTab(event) {
    var pending = pendingNewTab;
    if (!pending || pending.event !== event) {
      return;
    }
    pendingNewTab = null;
    if (event.defaultPrevented) {
      return;
    }
    var config = currentConfig();
    if (pending.url) {
      event.preventDefault();
      callSavedOpen(pending.url, "_blank");
      return;
    }
    if (!pending.anchor.hasAttribute("href")) {
      return;
    }
    var address = anchorAddress(pending.anchor);
    if (!isHttp(address)) {
      return;
    }
    if (isAuthLinkSafe(address) || config.force_internal_navigation === true) {
      event.preventDefault();
      navigateTo(address);
    } else if (isInternal(address)) {
      if (config.new_window === true) {
        event.preventDefault();
        callSavedOpen(address, "_blank");
      }
    } else {
      event.preventDefault();
      handleExternalLink(address);
    }
  }

  // ---- window.open ----

  // Resolved against the page's origin and path, so the page's own query and fragment never leak
  // into a relative address. Pages without an origin of their own (about:blank) use their address.
  function resolveAgainstPage(url) {
    var bases = [window.location.origin + window.location.pathname, window.location.href];
    for (var i = 0; i < bases.length; i++) {
      try {
        return new URL(url, bases[i]).href;
      } catch (error) {
        // Try the next base.
      }
    }
    return null;
  }

  function trovOpen(url, name, specs) {
    var address = typeof window.normalizePopupUrl === "function" ? window.normalizePopupUrl(url) : url;
    // window.open takes any value as the address and reads it as text, a URL object included.
    var text = address === undefined || address === null ? "" : String(address).trim();
    var config = currentConfig();
    if (/^about:blank(?:[?#].*)?$/i.test(text)) {
      return savedOpen.call(window, address, name, specs);
    }
    if (text.charAt(0) === "#") {
      navigateTo(text);
      return window;
    }
    if (shouldBypassTrovLinkHandling(text)) {
      return savedOpen.call(window, address, name, specs);
    }
    var popupAddress = helpers.popupWindowAddress(text, name, specs, window.location.href, window.location.href);
    if (popupAddress) {
      var popup = savedOpen.call(window, popupAddress, name, specs);
      if (popup) {
        return popup;
      }
    }
    var absolute = resolveAgainstPage(text);
    if (absolute === null) {
      return savedOpen.call(window, address, name, specs);
    }
    if (helpers.isSignInPopup(text, name)) {
      return openAuthNavigation(absolute, typeof name === "string" ? name : "", specs);
    }
    if (!isInternal(absolute)) {
      if (config.force_internal_navigation === true) {
        return savedOpen.call(window, absolute, name, specs);
      }
      handleExternalLink(absolute);
      return null;
    }
    if (config.new_window !== true) {
      navigateTo(absolute);
      return window;
    }
    return savedOpen.call(window, absolute, name, specs);
  }

  // ---- links from frames ----

  function isDescendantFrame(source, parent, depth) {
    if (!source || depth > 32) {
      return false;
    }
    try {
      var frames = parent.frames;
      for (var i = 0; i < frames.length; i++) {
        if (frames[i] === source || isDescendantFrame(source, frames[i], depth + 1)) {
          return true;
        }
      }
    } catch (error) {
      // A frame that went away while searching is simply not found.
    }
    return false;
  }

  function routeFrameLink(link) {
    try {
      if (!isDescendantFrame(link.source, window, 0)) {
        return;
      }
      var config = currentConfig();
      if (config.force_internal_navigation === true || isInternal(link.url) || isAuthLinkSafe(link.url)) {
        return;
      }
      handleExternalLink(link.url);
    } catch (error) {
      console.warn("[Trov] Failed to route frame link:", error);
    }
  }

  window.addEventListener("message", function (event) {
    var data = event.data;
    if (!data || typeof data !== "object" || data.type !== FRAME_LINK_TYPE || typeof data.url !== "string") {
      return;
    }
    if (!isDescendantFrame(event.source, window, 0)) {
      return;
    }
    // Any frame may post this message, including third-party ones. A real click inside a frame
    // gives this page transient user activation too; without it, the message is a frame trying to
    // open the system browser on its own, which the engine's popup blocker would not allow either.
    var activation = window.navigator.userActivation;
    if (activation && activation.isActive !== true) {
      console.warn("[Trov] Ignored a frame link that no user action started:", data.url);
      return;
    }
    var parsed;
    try {
      parsed = new URL(data.url);
    } catch (error) {
      return;
    }
    if (!/^(?:https?|mailto|tel):$/.test(parsed.protocol)) {
      return;
    }
    var link = { url: parsed.href, source: event.source };
    if (frameLinksReady) {
      routeFrameLink(link);
    } else {
      queuedFrameLinks.push(link);
    }
  });

  window.addEventListener("pagehide", function () {
    queuedFrameLinks = [];
  });

  function markFrameLinksReady() {
    frameLinksReady = true;
    var queued = queuedFrameLinks;
    queuedFrameLinks = [];
    queued.forEach(routeFrameLink);
  }

  // ---- context menu ----

  function inlineBackgroundUrl(element) {
    var value = element && element.style ? element.style.backgroundImage : "";
    var match = /url\(\s*(['"]?)(.*?)\1\s*\)/.exec(value || "");
    return match && match[2] ? match[2] : null;
  }

  function mediaOf(target) {
    if (!target || target.nodeType !== 1) {
      return null;
    }
    var tag = String(target.tagName).toUpperCase();
    if (tag === "IMG" && target.getAttribute("src")) {
      return { kind: "image", url: target.src || target.getAttribute("src") };
    }
    if (tag === "VIDEO" && (target.src || target.currentSrc)) {
      return { kind: "video", url: target.src || target.currentSrc };
    }
    for (var element = target; element && element.nodeType === 1; element = element.parentElement) {
      var url = inlineBackgroundUrl(element);
      if (url) {
        return { kind: "image", url: url, styled: true };
      }
    }
    return null;
  }

  function prefersDark() {
    var root = document.documentElement;
    var body = document.body;
    var marked = function (element, mode) {
      return !!element && ((element.classList && element.classList.contains(mode)) ||
          element.getAttribute("data-theme") === mode);
    };
    if (marked(root, "dark") || marked(body, "dark")) {
      return true;
    }
    if (marked(root, "light") || marked(body, "light")) {
      return false;
    }
    return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  }

  function hideContextMenu() {
    var menu = document.getElementById(MENU_ID);
    if (menu) {
      menu.remove();
    }
  }

  function absoluteAddress(url) {
    var parsed = parseAddress(url);
    return parsed ? parsed.href : String(url);
  }

  function copyAddress(url) {
    var clipboard = window.navigator.clipboard;
    if (clipboard && typeof clipboard.writeText === "function") {
      clipboard.writeText(url).catch(function (error) {
        console.warn("[Trov] Failed to copy the address:", error);
      });
    }
  }

  function downloadMedia(url) {
    var address = absoluteAddress(url);
    var filename = getFilenameFromUrl(address) || "image";
    if (isSpecialAddress(address)) {
      downloadThroughWebView(address, filename);
    } else {
      downloadFile(address, filename);
    }
  }

  function menuItems(media, link) {
    var words = texts();
    var items = [];
    if (media) {
      items.push({
        label: media.kind === "video" ? words.downloadVideo : words.downloadImage,
        run: function () { downloadMedia(media.url); }
      });
      var mediaAddress = absoluteAddress(media.url);
      items.push({ label: words.copyAddress, run: function () { copyAddress(mediaAddress); } });
      items.push({ label: words.openInBrowser, run: function () { handleExternalLink(mediaAddress); } });
      return items;
    }
    if (isDownloadableFile(link)) {
      items.push({
        label: words.downloadFile,
        run: function () { downloadFile(link, linkFilename(link)); }
      });
    }
    items.push({ label: words.copyAddress, run: function () { copyAddress(link); } });
    items.push({ label: words.openInBrowser, run: function () { handleExternalLink(link); } });
    return items;
  }

  function buildMenu(items, dark) {
    var theme = dark
      ? { background: "#2d2d2d", border: "1px solid #404040", color: "#ffffff",
          shadow: "0 4px 16px rgba(0, 0, 0, 0.4)", hover: "#404040" }
      : { background: "#ffffff", border: "1px solid #e0e0e0", color: "#333333",
          shadow: "0 4px 16px rgba(0, 0, 0, 0.15)", hover: "#d0d0d0" };
    var menu = document.createElement("div");
    menu.id = MENU_ID;
    Object.assign(menu.style, {
      position: "fixed",
      padding: "4px 0",
      minWidth: "120px",
      borderRadius: "6px",
      font: "13px -apple-system, BlinkMacSystemFont, system-ui, sans-serif",
      zIndex: "999999",
      userSelect: "none",
      webkitUserSelect: "none",
      background: theme.background,
      border: theme.border,
      color: theme.color,
      boxShadow: theme.shadow
    });
    items.forEach(function (item) {
      var entry = document.createElement("div");
      entry.textContent = item.label;
      var entryStyle = entry.style;
      Object.assign(entryStyle, {
        padding: "8px 16px",
        lineHeight: "1.2",
        borderRadius: "3px",
        margin: "2px 4px",
        cursor: "default",
        transition: "background 0.1s"
      });
      entry.addEventListener("mouseenter", function () { entryStyle.background = theme.hover; });
      entry.addEventListener("mouseleave", function () { entryStyle.background = "transparent"; });
      entry.addEventListener("click", function (event) {
        event.preventDefault();
        event.stopPropagation();
        hideContextMenu();
        item.run();
      });
      menu.appendChild(entry);
    });
    return menu;
  }

  function placeMenu(menu, x, y) {
    menu.style.left = x + "px";
    menu.style.top = y + "px";
    (document.body || document.documentElement).appendChild(menu);
    var rect = menu.getBoundingClientRect();
    var left = x + rect.width > window.innerWidth ? x - rect.width : x;
    var top = y + rect.height > window.innerHeight ? y - rect.height : y;
    menu.style.left = Math.max(0, left) + "px";
    menu.style.top = Math.max(0, top) + "px";
  }

  function onContextMenu(event) {
    var target = event.target && event.target.nodeType === 1 ? event.target : event.target && event.target.parentElement;
    var media = mediaOf(target);
    var link = null;
    if (!media) {
      var anchor = closestAnchor(target);
      if (anchor && anchor.hasAttribute("href")) {
        link = anchorAddress(anchor);
      }
    }
    if (!media && !link) {
      return;
    }
    // Where extensions have items of their own, the engine's menu, which carries them, shows.
    // The engine sees no image in a style's background, so the shell's menu stays there.
    var nativeFor = window.__trovNativeMenuFor;
    var element = media ? (media.styled ? null : media.kind) : "link";
    if (element && Array.isArray(nativeFor) && nativeFor.indexOf(element) >= 0) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    hideContextMenu();
    placeMenu(buildMenu(menuItems(media, link), prefersDark()), event.clientX, event.clientY);
  }

  function installContextMenu() {
    document.addEventListener("contextmenu", onContextMenu, true);
    document.addEventListener("click", function (event) {
      var menu = document.getElementById(MENU_ID);
      if (menu && !menu.contains(event.target)) {
        hideContextMenu();
      }
    }, true);
    document.addEventListener("keydown", function (event) {
      if (event.key === "Escape") {
        hideContextMenu();
      }
    }, true);
  }

  // ---- installation ----

  window.shouldBypassTrovLinkHandling = shouldBypassTrovLinkHandling;
  window.getFilenameFromUrl = getFilenameFromUrl;
  window.handleExternalLink = handleExternalLink;
  window.downloadFile = downloadFile;
  window.detectAnchorElementClick = detectAnchorElementClick;
  window.openAuthNavigation = openAuthNavigation;

  function install() {
    window.addEventListener("click", function (event) {
      if (typeof window.handleProtocolLinkClick === "function") {
        window.handleProtocolLinkClick(event, handleExternalLink);
      }
    }, false);
    window.addEventListener("click", settlePendingNewTab, false);
    document.addEventListener("click", detectAnchorElementClick, true);
    document.addEventListener("auxclick", detectMiddleClick, true);
    savedOpen = window.open;
    window.open = function open(url, name, specs) {
      return trovOpen(url, name, specs);
    };
    markFrameLinksReady();
    installContextMenu();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", install, { once: true });
  } else {
    install();
  }
})();
