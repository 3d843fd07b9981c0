  // ---- scripting (a piece of extension_api.js) ----

  function answersNothing() {
    return undefined;
  }

  // A function cannot travel as JSON: it goes as its source, which the frame compiles again.
  function injectionOf(injection) {
    if (!injection || typeof injection !== 'object' || typeof injection.func !== 'function') return injection === undefined ? null : injection;
    const copy = Object.assign({}, injection);
    copy.func = { $function: Function.prototype.toString.call(injection.func) };
    return copy;
  }

  if (!content && setup.permissions.indexOf('scripting') >= 0) {
    api.scripting = Object.freeze({
      ExecutionWorld: Object.freeze({ ISOLATED: 'ISOLATED', MAIN: 'MAIN' }),
      StyleOrigin: Object.freeze({ AUTHOR: 'AUTHOR', USER: 'USER' }),
      executeScript: asyncMethod(function (injection) {
        return call('scripting', 'executeScript', [injectionOf(injection)]);
      }),
      insertCSS: remote('scripting', 'insertCSS', answersNothing),
      removeCSS: remote('scripting', 'removeCSS', answersNothing),
      registerContentScripts: remote('scripting', 'registerContentScripts', answersNothing),
      getRegisteredContentScripts: remote('scripting', 'getRegisteredContentScripts', null),
      updateContentScripts: remote('scripting', 'updateContentScripts', answersNothing),
      unregisterContentScripts: remote('scripting', 'unregisterContentScripts', answersNothing),
    });
  }

  // In the frames of tabs: the scripts and style sheets the extension sends, and those it
  // registered, run here in the extension's world; in the page's world through a script element.
  if (content && setup.scripting) {
    const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
    const eventName = 'trov-scripting-' + Math.random().toString(36).slice(2);
    let pageRuns = 0;

    // Runs an async function body in the page's world; it answers through an event on the
    // document, which both worlds share.
    function inPage(body) {
      return new PromiseClass(function (resolve, reject) {
        const name = eventName + '-' + ++pageRuns;
        document.addEventListener(name, function (event) {
          const detail = String(event.detail);
          if (detail.charAt(0) === '!') reject(new Error(detail.slice(1)));
          else resolve(detail);
        }, { once: true });
        const script = document.createElement('script');
        script.textContent = '(async function () {' + body + '\n})().then(function (t) { document.dispatchEvent(new CustomEvent(' +
          stringify(name) + ', { detail: String(t) })); }, function (e) { document.dispatchEvent(new CustomEvent(' + stringify(name) +
          ', { detail: "!" + String(e && e.message || e) })); });';
        (document.head || document.documentElement).appendChild(script);
        script.remove();
      });
    }

    function runBody(body, world) {
      return world === 'MAIN' ? inPage(body) : new AsyncFunction(body)();
    }

    eventHandlers.set('execute', function (event) {
      runBody(String(event.body), event.world).then(function (text) {
        call('scripting', 'executed', [event.run, typeof text === 'string' ? text : '[null]', null]).catch(noop);
      }, function (error) {
        call('scripting', 'executed', [event.run, null, error && error.message || String(error)]).catch(noop);
      });
    });

    function whenParsed(then) {
      if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', then, { once: true });
      else then();
    }

    function runRegistered(script) {
      for (const css of script.css || []) {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync(String(css));
        document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
      }
      const run = function () {
        for (const source of script.js || []) {
          try {
            if (script.world === 'MAIN') inPage(String(source)).catch(report);
            else (0, eval)(String(source));
          } catch (error) {
            report(error);
          }
        }
      };
      if (script.runAt === 'document_start') run();
      else if (script.runAt === 'document_end') whenParsed(run);
      else whenParsed(function () {
        setTimeout(run, 0);
      });
    }

    startListening();
    call('scripting', 'registered', []).then(function (scripts) {
      if (Array.isArray(scripts)) scripts.forEach(runRegistered);
    }, noop);
  }
