#include "shell/page_api.hpp"

#include "base/base64.hpp"
#include "base/json.hpp"

namespace wynd::shell {

namespace {

// The page side of the bridge. Kept small and free of dependencies; it runs
// before any page script in every web view.
constexpr std::string_view script = R"JS((() => {
  if (window.__WYND_SHELL__) return;
  const COLLECT = 'shell:channel|collect';
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  };
  const asBytes = (value) =>
    value instanceof ArrayBuffer ? new Uint8Array(value)
      : ArrayBuffer.isView(value) ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
      : null;
  async function invoke(command, args = {}, options = {}) {
    const send = window.__WYND_SHELL_TRANSPORT__;
    if (typeof send !== 'function') throw new Error('The desktop bridge is not available.');
    const message = { command: String(command), headers: (options && options.headers) || {} };
    const bytes = asBytes(args);
    if (bytes) message.bytes = send.rawBytes ? bytes : toBase64(bytes);
    else message.json = args === undefined ? {} : JSON.parse(JSON.stringify(args));
    const reply = await send(message);
    const value = !reply ? undefined
      : reply.bytes instanceof ArrayBuffer ? reply.bytes
      : typeof reply.bytes === 'string' ? fromBase64(reply.bytes) : reply.json;
    if (!reply || !reply.ok) throw value;
    return value;
  }
  const channels = new Map();
  let nextChannel = 1;
  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = () => {};
      this.draining = false;
      this.again = false;
      channels.set(this.id, this);
    }
    toJSON() { return '__WYND_CHANNEL__:' + this.id; }
    async drain() {
      if (this.draining) { this.again = true; return; }
      this.draining = true;
      try {
        do {
          this.again = false;
          for (;;) {
            const next = await invoke(COLLECT, { id: this.id });
            if (next === null || next === undefined) break;
            const message = next instanceof ArrayBuffer || Array.isArray(next) ? next : next.message;
            try { this.onmessage(message); } catch (error) { console.error(error); }
          }
        } while (this.again);
      } catch (error) {
        console.error('Wynd channel', this.id, error);
      } finally {
        this.draining = false;
      }
    }
  }
  const listeners = new Map();
  let nextListener = 1;
  async function listen(event, handler) {
    const id = nextListener++;
    listeners.set(id, { event, handler });
    try {
      await invoke('shell:event|listen', { event, handler: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return async () => {
      listeners.delete(id);
      await invoke('shell:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }
  Object.defineProperty(window, '__WYND_SHELL__', {
    value: Object.freeze({
      invoke, Channel, listen,
      __event(event, payload) {
        for (const [id, entry] of listeners)
          if (entry.event === event) {
            try { entry.handler({ event, id, payload }); } catch (error) { console.error(error); }
          }
      },
      __channel(id) {
        const channel = channels.get(id);
        if (channel) channel.drain();
      },
    }),
  });
})();
)JS";

std::string quote(std::string_view text) { return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string_view page_api_script() { return script; }

Result<InvokeRequest> transport_message(std::string_view text) {
    auto read = base::json::parse_tracked(text);
    if (!read) return std::unexpected(read.error());
    const Json& message = read->value;
    if (!message.is_object()) return base::fail("The page sent a call that is not an object.");
    InvokeRequest request;
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return base::fail("The page sent a call without a command.");
    request.command = command->get<std::string>();
    if (auto headers = message.find("headers"); headers != message.end()) {
        auto read_headers = call_headers(*headers, base::json::repeated_within(read->repeated, "/headers"));
        if (!read_headers) return std::unexpected(read_headers.error());
        request.headers = std::move(*read_headers);
    }
    auto bytes = message.find("bytes");
    auto json = message.find("json");
    if (bytes != message.end()) {
        if (!bytes->is_string()) return base::fail("The page sent call bytes that are not Base64 text.");
        auto decoded = base::base64_decode(bytes->get<std::string>());
        if (!decoded) return base::fail("The page sent call bytes that are not Base64 text.");
        request.payload = to_bytes(*decoded);
    } else if (json != message.end()) {
        request.payload = *json;
        request.repeated = base::json::repeated_within(read->repeated, "/json");
    } else {
        request.payload = Json::object();
    }
    return request;
}

Json transport_reply(const InvokeResponse& response) {
    Json reply{{"ok", response.ok}};
    if (const auto* bytes = std::get_if<Bytes>(&response.body))
        reply["bytes"] = base::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    else
        reply["json"] = std::get<Json>(response.body);
    return reply;
}

std::string event_dispatch_script(std::string_view event, const Json& payload) {
    return "window.__WYND_SHELL__&&window.__WYND_SHELL__.__event(" + quote(event) + "," +
           payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

std::string channel_notice_script(ChannelId id) {
    return "window.__WYND_SHELL__&&window.__WYND_SHELL__.__channel(" + std::to_string(id) + ");";
}

}  // namespace wynd::shell
