// Page calls, UI-process half. The web extension's native entry
// (src/backends/gtk_extension/bridge.cpp) sends each call as a user message
// "wynd.invoke" from the page to its web view, naming the calling frame's
// origin; the web process reads it from the frame, the page cannot set it.
// A call from a frame whose origin is not the page's is refused before the
// grant check; the rest go to the shell exactly as the page sent them, and
// the reply goes back as the message's reply: (ok, is bytes, body), JSON
// text or raw bytes. A JSON body is read by the strict reader, and the
// members the page gave twice travel with the call, so the commands whose
// records refuse a repeated key can refuse it.

#include <cstring>
#include <thread>

#include "backends/gtk/impl.hpp"
#include "base/json.hpp"

namespace wynd::gtk {

namespace {

void send_reply(WebKitUserMessage* message, const shell::InvokeResponse& response) {
    GVariant* body = nullptr;
    bool bytes = false;
    if (const auto* raw = std::get_if<shell::Bytes>(&response.body)) {
        bytes = true;
        body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, raw->data(), raw->size(), 1);
    } else {
        std::string text = std::get<Json>(response.body).dump(-1, ' ', false, Json::error_handler_t::replace);
        body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new("wynd.invoke", g_variant_new("(bb@ay)", response.ok, bytes, body)));
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), "wynd.invoke") != 0) return FALSE;
    static_cast<GtkDesktop::Impl*>(data)->on_page_call(view, message);
    return TRUE;
}

}  // namespace

void GtkDesktop::Impl::connect_bridge(WindowEntry& entry) {
    entry.handlers.push_back(g_signal_connect(entry.webview, "user-message-received", G_CALLBACK(on_user_message), this));
}

void GtkDesktop::Impl::on_page_call(WebKitWebView* view, WebKitUserMessage* message) {
    auto refuse = [&](const std::string& text) { send_reply(message, shell::InvokeResponse::error(text)); };
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sssbay)")))
        return refuse("The call is not valid.");
    const char* command = nullptr;
    const char* caller = nullptr;
    const char* headers = nullptr;
    gboolean bytes = FALSE;
    GVariant* body = nullptr;
    g_variant_get(parameters, "(&s&s&sb@ay)", &command, &caller, &headers, &bytes, &body);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(body, &size, 1));
    shell::Bytes payload(data, data + size);
    g_variant_unref(body);

    auto* entry = find(view);
    if (!entry || !host || ended) return refuse("The window that made the call is gone.");
    shell::InvokeRequest invoke;
    invoke.command = command;
    invoke.window_label = entry->label;
    invoke.webview_label = entry->label;
    const char* uri = webkit_web_view_get_uri(entry->webview);
    invoke.url = uri ? uri : "";

    // The grant check judges the page by its URL; a frame inside the page
    // (an iframe from elsewhere, a sandboxed frame with an opaque origin)
    // must not borrow the page's grants.
    std::string page_origin = origin_of(invoke.url);
    if (std::string_view(caller) == "null" || caller != page_origin)
        return refuse("Command " + invoke.command + " not allowed by ACL");

    if (*headers) {
        auto parsed = base::json::parse_tracked(headers);
        if (!parsed) return refuse("The page sent call headers that are not an object.");
        auto read = shell::call_headers(parsed->value, parsed->repeated);
        if (!read) return refuse(read.error());
        invoke.headers = std::move(*read);
    }
    if (bytes) {
        invoke.payload = std::move(payload);
    } else if (payload.empty()) {
        invoke.payload = Json::object();
    } else {
        auto parsed = base::json::parse_tracked(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
        if (!parsed) return refuse("The page sent a call that is not valid JSON.");
        invoke.payload = std::move(parsed->value);
        invoke.repeated = std::move(parsed->repeated);
    }

    // The reply goes from the main thread; an answer given there (most are,
    // inside on_invoke) goes at once rather than after another loop turn.
    g_object_ref(message);
    auto queue = this->queue;
    auto main = main_thread;
    shell::Responder responder(invoke.command, [queue, main, message](shell::InvokeResponse response) {
        if (std::this_thread::get_id() == main) {
            send_reply(message, response);
            g_object_unref(message);
            return;
        }
        // After shutdown the task is dropped and the message left as it
        // is: the page goes away with the desktop, and WebKit's objects are
        // not touched off the main thread.
        (void)post_to(queue, [message, response = std::move(response)] {
            send_reply(message, response);
            g_object_unref(message);
        });
    });
    host->on_invoke(std::move(invoke), std::move(responder));
}

}  // namespace wynd::gtk
