// The page side of the GTK bridge: `window.__WYND_SHELL_TRANSPORT__` sends
// each call as a POST to the ipc scheme. The request's Origin header, which
// the page cannot set, tells the desktop which frame is calling. Raw bytes
// travel as they are in both directions (no Base64), which is how pages pull
// channel data.

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

constexpr std::string_view script = R"JS((() => {
  if (window.__WYND_SHELL_TRANSPORT__) return;
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  const post = window.fetch.bind(window);
  async function send(message) {
    let kind = 'json';
    let body = '';
    if (message.bytes !== undefined) {
      kind = 'bytes';
      body = typeof message.bytes === 'string' ? fromBase64(message.bytes) : message.bytes;
    } else if (message.json !== undefined) {
      body = JSON.stringify(message.json);
    }
    const url = 'ipc://localhost/' + encodeURIComponent(String(message.command)) + '?kind=' + kind +
      '&headers=' + encodeURIComponent(JSON.stringify(message.headers || {}));
    const response = await post(url, {
      method: 'POST', body, cache: 'no-store', credentials: 'omit',
      headers: { 'Content-Type': 'text/plain' },
    });
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) return { ok: response.ok, bytes: await response.arrayBuffer() };
    if (type.startsWith('application/json')) return { ok: response.ok, json: await response.json() };
    return { ok: false, json: await response.text() };
  }
  send.rawBytes = true;
  Object.defineProperty(window, '__WYND_SHELL_TRANSPORT__', { value: Object.freeze(send) });
})();
)JS";

}  // namespace

std::string_view transport_script() { return script; }

}  // namespace wynd::gtk
