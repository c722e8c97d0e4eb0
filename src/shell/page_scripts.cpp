/*
 * Holds the JavaScript that links the page to the shell. The bridge posts calls with their key and
 * passes shell events to listeners, and the click script uses the bridge to have links opened
 * outside the webview.
 */
#include "shell/page_scripts.h"

#include <string>

namespace vdb::shell {

namespace {

// The text ends at the opening parenthesis of the outer call, so it is incomplete until
// bridge_script adds the argument. Each listen makes its own entry, so one handler registered
// twice runs twice and each unlisten removes one. deliver loops over a copy, so handlers may add
// or remove listeners meanwhile, and one that throws does not stop the rest.
const char* const kBridgeSource = R"JS((function (key) {
  'use strict';
  if (window.__velmora) return;
  var channel = window.webkit.messageHandlers.velmoraInvoke;
  var listeners = new Map();

  function asText(e) {
    return typeof e === 'string' ? e : String((e && e.message) || e);
  }

  function invoke(cmd, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args, key: key });
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return channel.postMessage(message).then(
      function (answer) {
        var a = JSON.parse(answer);
        if (a.ok) return a.value;
        throw a.error;
      },
      function (e) {
        throw asText(e);
      });
  }

  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    var entry = { handler: handler };
    set.add(entry);
    return function unlisten() {
      set.delete(entry);
    };
  }

  // Called by the shell with the event name and its payload as JSON text.
  function deliver(event, payloadJson) {
    var set = listeners.get(event);
    if (!set) return;
    var payload = JSON.parse(payloadJson);
    Array.from(set).forEach(function (entry) {
      try {
        entry.handler(payload);
      } catch (e) {
        console.error(e);
      }
    });
  }

  Object.defineProperty(window, '__velmora', {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
    writable: false,
    configurable: false,
  });
})()JS";

}  // namespace

// The key is inserted unescaped, so it must contain no quote, backslash or line break.
std::string bridge_script(std::string_view key) {
  // The key is an argument of the outer function only: the source text of
  // invoke, which the page could read, does not hold it.
  return std::string(kBridgeSource) + "\"" + std::string(key) + "\");\n";
}

// A relative href such as "/help" resolves to the page's own scheme, is not in the list and stays
// with the webview. The list matches kOpenableSchemes in plugins.cpp, with the colon that
// URL.protocol includes.
const char* const kLinkClickScript = R"JS((function () {
  'use strict';
  var handedOver = ['http:', 'https:', 'mailto:', 'tel:'];
  // Bubble phase on window: the page's own handlers run first and may claim the click.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var el = e.target;
    var link = el && el.closest ? el.closest('a') : null;
    if (!link) return;
    var href = link.getAttribute('href');
    if (!href) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (_) {
      return;
    }
    if (handedOver.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__velmora.invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.error(err);
    });
  });
})();
)JS";

}  // namespace vdb::shell
