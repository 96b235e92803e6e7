// Custom URL schemes: the page scheme, wynd-file and the other schemes the
// shell registered. (Page calls do not use a scheme: bridge.cpp.)

#include <libsoup/soup.h>

#include "base/ascii.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkDesktop::Impl*>(data)->on_scheme_request(request);
}

std::map<std::string, std::string> headers_of(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> headers;
    if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            soup,
            [](const char* name, const char* value, gpointer out) {
                auto& map = *static_cast<std::map<std::string, std::string>*>(out);
                auto& slot = map[base::ascii_lower(name)];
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
    register_scheme_on(context, scheme);
    for (auto& [folder, persistent] : persistent_contexts) register_scheme_on(persistent, scheme);
}

void GtkDesktop::Impl::register_scheme_on(WebKitWebContext* target, const std::string& scheme) {
    webkit_web_context_register_uri_scheme(target, scheme.c_str(), on_request, this, nullptr);
    // Secure and CORS-enabled, never local: pages of one scheme reach the
    // others only through CORS, and each request names its origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(target);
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

}  // namespace wynd::gtk
