// window.__TROV_INJECT_STYLE__(css, id): adds a style sheet to the page, also on pages whose
// content security policy refuses inline styles. Those pages refuse a <style> element that a script
// adds, but they apply a constructed style sheet, so that is what the injector falls back to.
// Every piece of the page script adds its styles through here.
(function () {
  "use strict";

  if (typeof window.__TROV_INJECT_STYLE__ === "function") {
    return;
  }

  // The constructed sheet adopted for each style id.
  var adoptedById = new Map();

  function isHexDigit(c) {
    return (c >= "0" && c <= "9") || (c >= "a" && c <= "f") || (c >= "A" && c <= "F");
  }

  function isNameCharacter(c) {
    return (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || (c >= "0" && c <= "9") ||
        c === "-" || c === "_" || c.charCodeAt(0) >= 0x80;
  }

  function isNewline(c) {
    return c === "\n" || c === "\r" || c === "\f";
  }

  // Reads the escape that starts with the backslash at `i`: {text, end}, or null when the
  // backslash does not start one (it is followed by a line end or nothing).
  function readEscape(css, i) {
    var next = css.charAt(i + 1);
    if (next === "" || isNewline(next)) {
      return null;
    }
    if (!isHexDigit(next)) {
      var point = css.codePointAt(i + 1);
      return { text: String.fromCodePoint(point), end: i + 1 + (point > 0xffff ? 2 : 1) };
    }
    var j = i + 1;
    while (j < css.length && j < i + 7 && isHexDigit(css.charAt(j))) {
      j++;
    }
    var value = parseInt(css.slice(i + 1, j), 16);
    if (css.charAt(j) === "\r" && css.charAt(j + 1) === "\n") {
      j += 2;
    } else if (css.charAt(j) === " " || css.charAt(j) === "\t" || isNewline(css.charAt(j))) {
      j++;
    }
    var invalid = value === 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff);
    return { text: String.fromCodePoint(invalid ? 0xfffd : value), end: j };
  }

  // Whether the text holds an @import rule. Comments and quoted strings are skipped, escapes
  // outside an at-keyword too (an escaped "@" starts no rule), and an at-keyword spelt with
  // escapes, such as "@\69mport", is decoded before it is compared.
  function containsImportRule(css) {
    var i = 0;
    while (i < css.length) {
      var c = css.charAt(i);
      if (c === "/" && css.charAt(i + 1) === "*") {
        var close = css.indexOf("*/", i + 2);
        i = close < 0 ? css.length : close + 2;
      } else if (c === "\"" || c === "'") {
        i++;
        while (i < css.length && css.charAt(i) !== c && !isNewline(css.charAt(i))) {
          i += css.charAt(i) === "\\" ? 2 : 1;
        }
        i++;
      } else if (c === "\\") {
        var skipped = readEscape(css, i);
        i = skipped ? skipped.end : i + 1;
      } else if (c === "@") {
        var name = "";
        i++;
        while (i < css.length) {
          var d = css.charAt(i);
          if (d === "\\") {
            var escape = readEscape(css, i);
            if (!escape) {
              break;
            }
            name += escape.text;
            i = escape.end;
          } else if (isNameCharacter(d)) {
            name += d;
            i++;
          } else {
            break;
          }
        }
        if (name.toLowerCase() === "import") {
          return true;
        }
      } else {
        i++;
      }
    }
    return false;
  }

  function canConstructSheets() {
    if (typeof CSSStyleSheet !== "function" || !("adoptedStyleSheets" in document)) {
      return false;
    }
    try {
      new CSSStyleSheet();
      return true;
    } catch (error) {
      return false;
    }
  }

  function isAdopted(sheet) {
    return Array.prototype.indexOf.call(document.adoptedStyleSheets, sheet) >= 0;
  }

  // The sheet adopted earlier for this id, while the page still has it.
  function rememberedSheet(id) {
    var sheet = adoptedById.get(id);
    if (!sheet) {
      return null;
    }
    try {
      if (isAdopted(sheet)) {
        return sheet;
      }
    } catch (error) {
      // An unreadable list counts as one without the sheet.
    }
    adoptedById.delete(id);
    return null;
  }

  function adopt(css) {
    var sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    var sheets = Array.prototype.slice.call(document.adoptedStyleSheets);
    sheets.push(sheet);
    document.adoptedStyleSheets = sheets;
    return isAdopted(sheet) ? sheet : null;
  }

  function injectStyle(css, id) {
    var text = css === undefined || css === null ? "" : String(css);
    if (id) {
      var existing = document.getElementById(id);
      if (existing) {
        return existing;
      }
      var remembered = rememberedSheet(id);
      if (remembered) {
        return remembered;
      }
    }
    var style = document.createElement("style");
    if (id) {
      style.id = id;
    }
    style.textContent = text;
    var parent = document.head || document.body || document.documentElement;
    if (parent) {
      parent.appendChild(style);
    }
    // A <style> element that the page's policy refused has no sheet.
    if (style.sheet || !parent || !canConstructSheets() || containsImportRule(text)) {
      return style;
    }
    var sheet = null;
    try {
      sheet = adopt(text);
    } catch (error) {
      sheet = null;
    }
    if (!sheet) {
      return style;
    }
    if (id) {
      adoptedById.set(id, sheet);
    }
    style.remove();
    return sheet;
  }

  Object.defineProperty(window, "__TROV_INJECT_STYLE__", {
    value: injectStyle,
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
