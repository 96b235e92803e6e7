// The page side of the GTK bridge: `window.__WYND_SHELL_TRANSPORT__` hands
// each call to the native entry that Wynd's web extension puts into every
// frame (`__WYND_NATIVE_INVOKE__`, src/backends/gtk_extension/bridge.cpp),
// which tells the desktop which frame is calling. The script takes the entry
// out of the page's reach before any page script runs. Raw bytes travel as
// they are in both directions (no Base64), which is how pages pull channel
// data.
//
// Without the extension there is no entry, and every call is refused with a
// sentence saying so; there is no other way to the desktop.

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

constexpr std::string_view script = R"JS((() => {
  if (window.__WYND_SHELL_TRANSPORT__) return;
  const native = window.__WYND_NATIVE_INVOKE__;
  delete window.__WYND_NATIVE_INVOKE__;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  function send(message) {
    if (typeof native !== 'function')
      return Promise.resolve({ ok: false, json: "The desktop bridge is not available: Wynd's web extension is not loaded." });
    let body = '';
    if (message.bytes !== undefined)
      body = typeof message.bytes === 'string' ? fromBase64(message.bytes) : message.bytes;
    else if (message.json !== undefined)
      body = stringify(message.json);
    return new Promise((resolve) => {
      native(String(message.command), stringify(message.headers || {}), body, (ok, reply) => {
        if (typeof reply === 'string') {
          let json;
          try { json = parse(reply); } catch { ok = false; json = reply; }
          resolve({ ok, json });
        } else {
          resolve({ ok, bytes: reply });
        }
      });
    });
  }
  send.rawBytes = true;
  Object.defineProperty(window, '__WYND_SHELL_TRANSPORT__', { value: Object.freeze(send) });
})();
)JS";

}  // namespace

std::string_view transport_script() { return script; }

}  // namespace wynd::gtk
