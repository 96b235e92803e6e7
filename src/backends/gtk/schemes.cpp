// Custom URL schemes: the page scheme, wynd-file and the other schemes the
// shell registered, and the ipc scheme that carries page calls.

#include <libsoup/soup.h>

#include "backends/gtk/impl.hpp"
#include "base/json.hpp"

namespace wynd::gtk {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkDesktop::Impl*>(data)->on_scheme_request(request);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

std::map<std::string, std::string> headers_of(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> headers;
    if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            soup,
            [](const char* name, const char* value, gpointer out) {
                auto& map = *static_cast<std::map<std::string, std::string>*>(out);
                auto& slot = map[lower(name)];
                slot = slot.empty() ? std::string(value) : slot + ", " + value;
            },
            &headers);
    }
    return headers;
}

shell::Bytes body_of(WebKitURISchemeRequest* request) {
    shell::Bytes body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    unsigned char chunk[64 * 1024];
    for (;;) {
        gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (got <= 0) break;
        body.insert(body.end(), chunk, chunk + got);
    }
    g_object_unref(stream);
    return body;
}

std::string unescape(std::string_view text) {
    std::string copy(text);
    char* plain = g_uri_unescape_string(copy.c_str(), nullptr);
    if (!plain) return {};
    std::string result(plain);
    g_free(plain);
    return result;
}

// An ipc URL, "ipc://localhost/<command>?kind=json|bytes&headers=<json>".
struct IpcCall {
    std::string command;
    std::string kind = "json";
    std::string headers;
};

std::optional<IpcCall> parse_ipc_url(std::string_view url) {
    constexpr std::string_view head = "ipc://localhost/";
    if (!url.starts_with(head)) return std::nullopt;
    url.remove_prefix(head.size());
    if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
    IpcCall call;
    auto question = url.find('?');
    call.command = unescape(url.substr(0, question));
    if (call.command.empty()) return std::nullopt;
    std::string_view query = question == std::string_view::npos ? std::string_view() : url.substr(question + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        std::string value = eq == std::string_view::npos ? std::string() : unescape(pair.substr(eq + 1));
        if (name == "kind") call.kind = value;
        else if (name == "headers") call.headers = value;
    }
    if (call.kind != "json" && call.kind != "bytes") return std::nullopt;
    return call;
}

shell::SchemeResponse ipc_reply(const shell::InvokeResponse& response, const std::string& origin) {
    shell::SchemeResponse reply;
    reply.status = response.ok ? 200 : 400;
    if (const auto* bytes = std::get_if<shell::Bytes>(&response.body)) {
        reply.headers["content-type"] = "application/octet-stream";
        reply.body = *bytes;
    } else {
        reply.headers["content-type"] = "application/json";
        reply.body = shell::to_bytes(
            std::get<Json>(response.body).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    reply.headers["access-control-allow-origin"] = origin;
    reply.headers["cache-control"] = "no-store";
    return reply;
}

}  // namespace

std::string origin_of(std::string_view url) {
    std::string copy(url);
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(copy.c_str());
    if (!origin) return "null";
    char* text = webkit_security_origin_to_string(origin);
    std::string result = text ? text : "null";
    g_free(text);
    webkit_security_origin_unref(origin);
    return result;
}

void GtkDesktop::Impl::register_scheme(const std::string& scheme) {
    if (!schemes.insert(scheme).second) return;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, this, nullptr);
    // Secure and CORS-enabled, never local: pages of one scheme reach the
    // others only through CORS, and each request names its origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkDesktop::register_scheme(std::string scheme) { impl_->register_scheme(scheme); }

std::uint64_t GtkDesktop::Impl::hold(WebKitURISchemeRequest* request) {
    std::uint64_t id = next_request++;
    pending.emplace(id, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return id;
}

void GtkDesktop::Impl::finish(std::uint64_t id, const shell::SchemeResponse& response) {
    auto found = pending.find(id);
    if (found == pending.end()) return;
    WebKitURISchemeRequest* request = found->second;
    pending.erase(found);
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(response.body.size()));
    webkit_uri_scheme_response_set_status(answer, guint(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (name == "content-type") webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_object_unref(request);
}

void GtkDesktop::Impl::on_scheme_request(WebKitURISchemeRequest* request) {
    std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    if (scheme == IPC_SCHEME) {
        on_ipc_request(request);
        return;
    }
    auto* entry = find(webkit_uri_scheme_request_get_web_view(request));
    std::uint64_t id = hold(request);
    if (!entry || !host || ended) {
        finish(id, {404, {{"content-type", "text/plain"}}, shell::to_bytes("Not found")});
        return;
    }
    shell::SchemeRequest outgoing;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    outgoing.method = method ? method : "GET";
    outgoing.url = webkit_uri_scheme_request_get_uri(request);
    outgoing.headers = headers_of(request);
    outgoing.body = body_of(request);
    auto queue = this->queue;
    shell::SchemeResponder responder([queue, this, id](shell::SchemeResponse response) {
        post_to(queue, [this, id, response = std::move(response)] { finish(id, response); });
    });
    host->on_scheme_request(scheme, entry->label, std::move(outgoing), std::move(responder));
}

void GtkDesktop::Impl::on_ipc_request(WebKitURISchemeRequest* request) {
    auto* entry = find(webkit_uri_scheme_request_get_web_view(request));
    std::uint64_t id = hold(request);
    auto headers = headers_of(request);
    auto origin_header = headers.find("origin");
    std::string caller = origin_header == headers.end() ? "null" : origin_header->second;
    auto plain = [&](int status, std::string text) {
        finish(id, {status,
                    {{"content-type", "text/plain; charset=utf-8"}, {"access-control-allow-origin", caller}},
                    shell::to_bytes(text)});
    };
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!entry || !host || ended) return plain(404, "Not found");
    if (!method || std::string_view(method) != "POST") return plain(405, "Method not allowed");
    auto call = parse_ipc_url(webkit_uri_scheme_request_get_uri(request));
    if (!call) return plain(400, "The call is not valid.");

    shell::InvokeRequest invoke;
    invoke.command = call->command;
    invoke.window_label = entry->label;
    invoke.webview_label = entry->label;
    const char* uri = webkit_web_view_get_uri(entry->webview);
    invoke.url = uri ? uri : "";

    // The grant check judges the page by its URL; a frame inside the page
    // (an iframe from elsewhere, a sandboxed frame with an opaque origin)
    // must not borrow the page's grants.
    std::string page_origin = origin_of(invoke.url);
    if (caller == "null" || caller != page_origin) {
        finish(id, ipc_reply(shell::InvokeResponse::error("Command " + invoke.command + " not allowed by ACL"), caller));
        return;
    }

    auto reject = [&](const std::string& message) { finish(id, ipc_reply(shell::InvokeResponse::error(message), caller)); };
    if (!call->headers.empty()) {
        auto parsed = base::json::parse_value(call->headers);
        if (!parsed || !parsed->is_object()) return reject("The page sent call headers that are not an object.");
        for (const auto& [name, value] : parsed->items()) {
            if (!value.is_string()) return reject("The page sent a call header that is not text.");
            invoke.headers[lower(name)] = value.get<std::string>();
        }
    }
    shell::Bytes body = body_of(request);
    if (call->kind == "bytes") {
        invoke.payload = std::move(body);
    } else if (body.empty()) {
        invoke.payload = Json::object();
    } else {
        auto parsed = base::json::parse_value(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        if (!parsed) return reject("The page sent a call that is not valid JSON.");
        invoke.payload = std::move(*parsed);
    }

    auto queue = this->queue;
    shell::Responder responder(invoke.command, [queue, this, id, caller](shell::InvokeResponse response) {
        post_to(queue, [this, id, caller, response = std::move(response)] { finish(id, ipc_reply(response, caller)); });
    });
    host->on_invoke(std::move(invoke), std::move(responder));
}

}  // namespace wynd::gtk
