// The find-in-page panel, window.trovFind: searches the page's text, highlights every match, steps
// through them and follows the page while it changes. Only windows with enable_find get it; the
// application menu reaches it through window.trovFind?.open(), next() and previous().
(function () {
  "use strict";

  if (window.__TROV_FIND_SCRIPT__) {
    return;
  }
  window.__TROV_FIND_SCRIPT__ = true;

  var PANEL_ID = "trov-find-panel";
  var STYLE_ID = "trov-find-style";
  var MARK_ATTRIBUTE = "data-trov-find";
  var ACTIVE_MARK_ATTRIBUTE = "data-trov-find-active";
  var MATCH_HIGHLIGHT = "trov-find-match";
  var ACTIVE_HIGHLIGHT = "trov-find-active";
  var MAX_MATCHES = 1000;
  var SEARCH_DELAY = 120;
  var SKIPPED_TAGS = ["SCRIPT", "STYLE", "NOSCRIPT", "INPUT", "TEXTAREA", "SELECT", "OPTION"];
  var MATCH_COLOR = "rgba(255, 214, 10, 0.58)";
  var ACTIVE_COLOR = "rgba(255, 149, 0, 0.9)";

  // The panel's style sheet, made when the panel is first built.
  function panelCss() {
    return [
      "#" + PANEL_ID + " {",
      "  position: fixed; top: 14px; right: 14px; z-index: 2147483647; display: none;",
      "  align-items: center; gap: 6px; box-sizing: border-box;",
      "  min-width: 278px; max-width: min(420px, calc(100vw - 28px));",
      "  padding: 8px; border-radius: 8px; color: #1d1d1f;",
      "  background: rgba(255, 255, 255, 0.96);",
      "  -webkit-backdrop-filter: blur(16px); backdrop-filter: blur(16px);",
      "  box-shadow: 0 8px 28px rgba(0, 0, 0, 0.18), 0 0 0 1px rgba(0, 0, 0, 0.08);",
      "  font: 13px -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif;",
      "}",
      "#" + PANEL_ID + "[data-visible=\"true\"] { display: flex; }",
      "#" + PANEL_ID + " input {",
      "  flex: 1; min-width: 0; height: 28px; box-sizing: border-box; padding: 0 8px;",
      "  border: 1px solid rgba(0, 0, 0, 0.18); border-radius: 6px; background: transparent;",
      "  color: inherit; font: inherit;",
      "}",
      "#" + PANEL_ID + " button {",
      "  height: 28px; min-width: 28px; box-sizing: border-box; padding: 0 6px;",
      "  border: 1px solid rgba(0, 0, 0, 0.12); border-radius: 6px; background: transparent;",
      "  color: inherit; font: inherit; cursor: pointer;",
      "}",
      "#" + PANEL_ID + " [data-trov-find-counter] { min-width: 48px; text-align: center; font-variant-numeric: tabular-nums; }",
      "#" + PANEL_ID + " [data-trov-find-status] {",
      "  position: absolute; top: 100%; right: 8px; margin-top: 4px; color: #d70015; font-size: 12px;",
      "}",
      "@media (prefers-color-scheme: dark) {",
      "  #" + PANEL_ID + " { background: rgba(31, 35, 40, 0.94); color: #f5f5f7; }",
      "  #" + PANEL_ID + " input, #" + PANEL_ID + " button { border-color: rgba(255, 255, 255, 0.2); }",
      "  #" + PANEL_ID + " [data-trov-find-status] { color: #ff6961; }",
      "}",
      "mark[" + MARK_ATTRIBUTE + "] { background-color: " + MATCH_COLOR + "; color: inherit; }",
      "mark[" + ACTIVE_MARK_ATTRIBUTE + "] { background-color: " + ACTIVE_COLOR + "; }",
      "::highlight(" + MATCH_HIGHLIGHT + ") { background-color: " + MATCH_COLOR + "; }",
      "::highlight(" + ACTIVE_HIGHLIGHT + ") { background-color: " + ACTIVE_COLOR + "; }"
    ].join("\n");
  }

  var panel = null;
  var input = null;
  var counter = null;
  var status = null;
  // Each match: {node, start, end, range, mark}.
  var matches = [];
  var activeIndex = -1;
  var query = "";
  var truncated = false;
  var marks = [];
  var observer = null;
  var searchTimer = null;
  var isOpen = false;

  function enabled() {
    var config = window.trovConfig;
    return !!config && typeof config === "object" && config.enable_find === true;
  }

  // ---- text ----

  function isSkippedElement(element) {
    return SKIPPED_TAGS.indexOf(String(element.tagName).toUpperCase()) >= 0 || element.id === PANEL_ID ||
        element.isContentEditable === true || element.getAttribute("contenteditable") === "true" ||
        element.hasAttribute("hidden") || element.getAttribute("aria-hidden") === "true";
  }

  function insideSkipped(element) {
    for (var current = element; current && current.nodeType === 1; current = current.parentNode) {
      if (isSkippedElement(current)) {
        return true;
      }
    }
    return false;
  }

  // Lower case for comparison. A final sigma becomes the ordinary one: whether "Σ" lower-cases to
  // the final form depends on the letters around it, which a text and a query need not share.
  function lower(text) {
    return text.toLocaleLowerCase().replace(/\u03c2/g, "\u03c3");
  }

  // The text lower-cased for comparison, with, for each of its code units, where the character it
  // came from starts and ends in the original. Lower-casing can change the length ("İ" becomes two
  // code units), so offsets in the lower-cased text are not offsets in the original.
  function fold(text) {
    var folded = lower(text);
    if (folded.length === text.length) {
      return { text: folded, starts: null, ends: null };
    }
    var starts = [];
    var ends = [];
    folded = "";
    for (var i = 0; i < text.length;) {
      var size = text.codePointAt(i) > 0xffff ? 2 : 1;
      var piece = lower(text.slice(i, i + size));
      for (var j = 0; j < piece.length; j++) {
        starts.push(i);
        ends.push(i + size);
      }
      folded += piece;
      i += size;
    }
    return { text: folded, starts: starts, ends: ends };
  }

  // The matches of the folded query in one text node, as offsets of the original text.
  function matchesIn(text, needle, limit) {
    var found = [];
    var haystack = fold(text);
    var from = 0;
    while (found.length < limit) {
      var hit = haystack.text.indexOf(needle, from);
      if (hit < 0) {
        break;
      }
      var last = hit + needle.length - 1;
      found.push(haystack.starts ? { start: haystack.starts[hit], end: haystack.ends[last] } : { start: hit, end: last + 1 });
      from = hit + Math.max(needle.length, 1);
    }
    return found;
  }

  // Walks the text of the body that is not skipped, in document order, up to MAX_MATCHES matches.
  function collectMatches(text) {
    var needle = lower(text);
    var found = [];
    var more = false;
    var root = document.body;
    if (!root || insideSkipped(root)) {
      return { matches: found, truncated: false };
    }
    var node = root.firstChild;
    while (node && !more) {
      if (node.nodeType === 3) {
        var hits = matchesIn(node.data, needle, MAX_MATCHES + 1 - found.length);
        for (var i = 0; i < hits.length; i++) {
          if (found.length === MAX_MATCHES) {
            more = true;
            break;
          }
          found.push({ node: node, start: hits[i].start, end: hits[i].end, range: null, mark: null });
        }
      } else if (node.nodeType === 1 && node.firstChild && !isSkippedElement(node)) {
        node = node.firstChild;
        continue;
      }
      while (node && node !== root && !node.nextSibling) {
        node = node.parentNode;
      }
      node = node && node !== root ? node.nextSibling : null;
    }
    return { matches: found, truncated: more };
  }

  // ---- highlights ----

  function supportsHighlights() {
    return typeof window.Highlight === "function" && !!window.CSS && !!window.CSS.highlights;
  }

  function rangeOf(match) {
    if (!match.range) {
      var range = document.createRange();
      range.setStart(match.node, match.start);
      range.setEnd(match.node, match.end);
      match.range = range;
    }
    return match.range;
  }

  function clearHighlights() {
    if (supportsHighlights()) {
      window.CSS.highlights.delete(MATCH_HIGHLIGHT);
      window.CSS.highlights.delete(ACTIVE_HIGHLIGHT);
    }
    var parents = [];
    marks.forEach(function (mark) {
      var parent = mark.parentNode;
      if (!parent) {
        return;
      }
      parent.replaceChild(document.createTextNode(mark.textContent), mark);
      if (parents.indexOf(parent) < 0) {
        parents.push(parent);
      }
    });
    parents.forEach(function (parent) {
      parent.normalize();
    });
    marks = [];
  }

  // Wraps the matches in marks, those of one text node from the last to the first so that the
  // offsets of the earlier ones stay true. A match that cannot be wrapped keeps no mark.
  function wrapInMarks() {
    for (var i = matches.length - 1; i >= 0; i--) {
      var match = matches[i];
      var mark = document.createElement("mark");
      mark.setAttribute(MARK_ATTRIBUTE, "");
      try {
        rangeOf(match).surroundContents(mark);
        match.mark = mark;
        marks.push(mark);
      } catch (error) {
        match.mark = null;
      }
      match.range = null;
    }
  }

  // Drops matches whose range cannot be made (the page changed under them).
  function keepRangedMatches() {
    matches = matches.filter(function (match) {
      try {
        rangeOf(match);
        return true;
      } catch (error) {
        return false;
      }
    });
  }

  function paintActive() {
    var active = matches[activeIndex] || null;
    if (supportsHighlights()) {
      if (active) {
        var highlight = new window.Highlight(rangeOf(active));
        highlight.priority = 1;
        window.CSS.highlights.set(ACTIVE_HIGHLIGHT, highlight);
      } else {
        window.CSS.highlights.delete(ACTIVE_HIGHLIGHT);
      }
      return;
    }
    marks.forEach(function (mark) {
      mark.removeAttribute(ACTIVE_MARK_ATTRIBUTE);
    });
    if (active && active.mark) {
      active.mark.setAttribute(ACTIVE_MARK_ATTRIBUTE, "");
    }
  }

  function highlightAll() {
    if (supportsHighlights()) {
      keepRangedMatches();
      var all = new window.Highlight();
      matches.forEach(function (match) {
        all.add(rangeOf(match));
      });
      window.CSS.highlights.set(MATCH_HIGHLIGHT, all);
    } else {
      wrapInMarks();
    }
  }

  function scrollToActive() {
    var active = matches[activeIndex];
    if (!active) {
      return;
    }
    var target = active.mark || (active.range ? active.range.startContainer.parentElement : active.node.parentElement);
    if (target && typeof target.scrollIntoView === "function") {
      target.scrollIntoView({ block: "center", inline: "nearest" });
    }
  }

  // ---- searching ----

  function updateCounter() {
    if (counter) {
      counter.textContent = (activeIndex >= 0 ? activeIndex + 1 : 0) + "/" + matches.length + (truncated ? "+" : "");
    }
    if (status) {
      status.textContent = query !== "" && matches.length === 0 ? "No results" : "";
    }
  }

  function observe() {
    if (observer && isOpen && document.body) {
      observer.observe(document.body, { childList: true, characterData: true, subtree: true });
    }
  }

  function cancelPendingSearch() {
    if (searchTimer !== null) {
      clearTimeout(searchTimer);
      searchTimer = null;
    }
  }

  // `follow`: the page changed under the same query; the active match keeps its place in the
  // list and the view stays where the user left it.
  function runSearch(text, follow) {
    cancelPendingSearch();
    var keepIndex = follow && text === query ? activeIndex : 0;
    query = text;
    if (observer) {
      observer.disconnect();
    }
    clearHighlights();
    if (query === "") {
      matches = [];
      truncated = false;
    } else {
      var result = collectMatches(query);
      matches = result.matches;
      truncated = result.truncated;
      highlightAll();
    }
    activeIndex = matches.length ? Math.min(Math.max(keepIndex, 0), matches.length - 1) : -1;
    paintActive();
    updateCounter();
    if (!follow) {
      scrollToActive();
    }
    observe();
  }

  function scheduleSearch(follow) {
    cancelPendingSearch();
    searchTimer = setTimeout(function () {
      searchTimer = null;
      runSearch(input ? input.value : query, follow);
    }, SEARCH_DELAY);
  }

  function step(forward) {
    var text = input ? input.value : query;
    if (text !== query || searchTimer !== null) {
      // Typed but not searched yet: the search itself lands on the first (or last) match.
      runSearch(text, false);
      if (!forward && matches.length) {
        activeIndex = matches.length - 1;
        paintActive();
        updateCounter();
        scrollToActive();
      }
      return snapshot();
    }
    if (matches.length) {
      activeIndex = (activeIndex + (forward ? 1 : -1) + matches.length) % matches.length;
      paintActive();
      updateCounter();
      scrollToActive();
    }
    return snapshot();
  }

  function onMutations(records) {
    if (!isOpen || query === "") {
      return;
    }
    var outside = records.some(function (record) {
      return !(panel && panel.contains(record.target));
    });
    if (outside) {
      scheduleSearch(true);
    }
  }

  // ---- the panel ----

  function injectStyle() {
    if (typeof window.__TROV_INJECT_STYLE__ === "function") {
      window.__TROV_INJECT_STYLE__(panelCss(), STYLE_ID);
      return;
    }
    if (document.getElementById(STYLE_ID)) {
      return;
    }
    var style = document.createElement("style");
    style.id = STYLE_ID;
    style.textContent = panelCss();
    (document.head || document.documentElement).appendChild(style);
  }

  function button(text, label, action) {
    var element = document.createElement("button");
    element.type = "button";
    element.textContent = text;
    element.title = label;
    element.setAttribute("aria-label", label);
    element.addEventListener("click", function () {
      action();
    });
    return element;
  }

  function consume(event) {
    event.preventDefault();
    event.stopPropagation();
  }

  function buildPanel() {
    injectStyle();
    panel = document.createElement("div");
    panel.id = PANEL_ID;
    panel.setAttribute("role", "search");
    panel.setAttribute("aria-label", "Find in page");
    // Hidden without its style too, on a page where the style could not be added.
    panel.setAttribute("hidden", "");

    input = document.createElement("input");
    input.type = "search";
    input.setAttribute("autocomplete", "off");
    input.setAttribute("spellcheck", "false");
    input.setAttribute("placeholder", "Find");
    input.setAttribute("aria-label", "Find in page");
    input.addEventListener("input", function () {
      scheduleSearch(false);
    });
    input.addEventListener("keydown", function (event) {
      if (event.key === "Enter") {
        consume(event);
        step(!event.shiftKey);
      } else if (event.key === "Escape") {
        consume(event);
        close();
      }
    });

    counter = document.createElement("span");
    counter.setAttribute("data-trov-find-counter", "");
    counter.textContent = "0/0";
    status = document.createElement("span");
    status.setAttribute("data-trov-find-status", "");

    panel.appendChild(input);
    panel.appendChild(counter);
    panel.appendChild(button("<", "Find Previous", previous));
    panel.appendChild(button(">", "Find Next", next));
    panel.appendChild(button("x", "Close Find", close));
    panel.appendChild(status);
    (document.body || document.documentElement).appendChild(panel);

    if (typeof window.MutationObserver === "function") {
      observer = new window.MutationObserver(onMutations);
    }
  }

  function snapshot() {
    return {
      enabled: enabled(),
      isOpen: isOpen,
      query: query,
      matchCount: matches.length,
      activeIndex: activeIndex,
      truncated: truncated
    };
  }

  function open() {
    if (!panel || !panel.isConnected) {
      buildPanel();
    }
    panel.removeAttribute("hidden");
    panel.setAttribute("data-visible", "true");
    isOpen = true;
    observe();
    var focusInput = function () {
      input.focus();
      input.select();
    };
    if (typeof window.requestAnimationFrame === "function") {
      window.requestAnimationFrame(focusInput);
    } else {
      setTimeout(focusInput, 0);
    }
    if (input.value !== "") {
      runSearch(input.value, false);
    } else {
      updateCounter();
    }
    return snapshot();
  }

  function close() {
    cancelPendingSearch();
    if (panel) {
      panel.setAttribute("data-visible", "false");
      panel.setAttribute("hidden", "");
    }
    isOpen = false;
    if (observer) {
      observer.disconnect();
    }
    clearHighlights();
    matches = [];
    activeIndex = -1;
    truncated = false;
    updateCounter();
    return snapshot();
  }

  function next() {
    return step(true);
  }

  function previous() {
    return step(false);
  }

  function search(text) {
    var value = text === undefined || text === null ? "" : String(text);
    if (input) {
      input.value = value;
    }
    runSearch(value, false);
    return snapshot();
  }

  function getFindShortcutAction(event) {
    var agent = String((window.navigator && window.navigator.userAgent) || "");
    if (/macintosh|mac os x/i.test(agent) || !event.ctrlKey || event.metaKey || event.altKey) {
      return "";
    }
    var key = String(event.key).toLowerCase();
    if (key === "f" && !event.shiftKey) {
      return "open";
    }
    if (key === "g") {
      return event.shiftKey ? "previous" : "next";
    }
    return "";
  }

  var actions = { open: open, next: next, previous: previous };

  window.addEventListener("keydown", function (event) {
    if (event.defaultPrevented) {
      return;
    }
    var action = getFindShortcutAction(event);
    if (action) {
      event.preventDefault();
      actions[action]();
    }
  }, false);

  window.trovFind = Object.freeze({
    open: open,
    close: close,
    next: next,
    previous: previous,
    search: search,
    getState: snapshot,
    getFindShortcutAction: getFindShortcutAction
  });
})();
