// The web-process half of page calls: the native entry of the bridge.
//
// Each frame's page world gets a function, `__WYND_NATIVE_INVOKE__`, when
// its window object is made or cleared; the desktop's transport script takes
// it (and removes it) in the top frame. A call goes to the UI process as a
// user message ("wynd.invoke") that names the calling frame's origin, taken
// here from the frame itself, never from the page: the UI process refuses
// calls from any frame whose origin is not the page's, before the grant
// check. The reply resolves the call: JSON as text, raw bytes as an
// ArrayBuffer (no Base64 either way).
//
// A function belongs to one document of one frame. A token written into a
// private script world's global (which page scripts cannot reach, and which
// is made anew with every document) at the same time tells, at call time,
// whether the frame still shows that document; a function kept by another
// frame after the document went away is refused rather than lent the next
// document's origin.
//
//   native(command, headersJson, body, done)
//     body: JSON text, or a Uint8Array/ArrayBuffer of raw bytes
//     done(ok, reply): reply is JSON text or an ArrayBuffer
//   message "wynd.invoke":  (command, origin, headers JSON, is bytes, body)
//   reply:                  (ok, is bytes, body)

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* ENTRY = "__WYND_NATIVE_INVOKE__";
constexpr const char* TOKEN = "wyndBridgeDocument";

WebKitScriptWorld* private_world() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("wynd-bridge");
    return world;
}

// What one native entry stands for: a frame's document.
struct Entry {
    GWeakRef page;
    WebKitFrame* frame = nullptr;  // a reference
    double token = 0;
    std::string origin;  // found at the first call
};

void drop_entry(gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    g_weak_ref_clear(&entry->page);
    if (entry->frame) g_object_unref(entry->frame);
    delete entry;
}

void answer(JSCValue* done, bool ok, JSCValue* reply) {
    JSCValue* result = jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, reply, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

void answer_text(JSCValue* done, bool ok, const std::string& text) {
    JSCValue* reply = jsc_value_new_string(jsc_value_get_context(done), text.c_str());
    answer(done, ok, reply);
    g_object_unref(reply);
}

// The error a refused call carries, as the page's JSON text.
std::string json_error(const char* message) {
    std::string text = "\"";
    for (const char* c = message; *c; ++c) {
        if (*c == '"' || *c == '\\') text += '\\';
        text += *c;
    }
    return text + "\"";
}

// The calling document's origin, or empty when the frame no longer shows
// the document the entry was made for.
bool current_origin(Entry& entry) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(entry.frame, private_world());
    if (!context) return false;
    JSCValue* token = jsc_context_get_value(context, TOKEN);
    bool same = token && jsc_value_is_number(token) && jsc_value_to_double(token) == entry.token;
    if (token) g_object_unref(token);
    if (same && entry.origin.empty()) {
        // `origin` of the window, not of its location: a sandboxed frame's
        // origin is opaque ("null") whatever its URL. Read in the private
        // world, where the page cannot have replaced it.
        JSCValue* origin = jsc_context_evaluate(context, "self.origin", -1);
        if (origin && jsc_value_is_string(origin)) {
            char* text = jsc_value_to_string(origin);
            entry.origin = text ? text : "";
            g_free(text);
        }
        if (origin) g_object_unref(origin);
        if (entry.origin.empty()) entry.origin = "null";
    }
    g_object_unref(context);
    return same;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    JSCValue* done = static_cast<JSCValue*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bbay)"))) {
        answer_text(done, false, json_error("The desktop did not answer the call."));
    } else {
        gboolean ok = FALSE, bytes = FALSE;
        GVariant* body = nullptr;
        g_variant_get(parameters, "(bb@ay)", &ok, &bytes, &body);
        gsize size = 0;
        const void* data_ptr = g_variant_get_fixed_array(body, &size, 1);
        JSCContext* context = jsc_value_get_context(done);
        JSCValue* value = nullptr;
        if (bytes) {
            // Copied into memory of the engine's own: an ArrayBuffer over
            // outside memory would make JavaScriptCore give up its
            // isolation of array memory (and it aborts the process).
            JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
            if (size) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), data_ptr, size);
            value = jsc_value_typed_array_get_buffer(array);
            g_object_unref(array);
        } else {
            GBytes* text = g_bytes_new(data_ptr, size);
            value = jsc_value_new_string_from_bytes(context, text);
            g_bytes_unref(text);
        }
        answer(done, ok, value);
        g_object_unref(value);
        g_variant_unref(body);
    }
    if (error) g_error_free(error);
    if (reply) g_object_unref(reply);
    g_object_unref(done);
}

void native_invoke(JSCValue* command, JSCValue* headers, JSCValue* body, JSCValue* done, gpointer data) {
    auto& entry = *static_cast<Entry*>(data);
    if (!jsc_value_is_function(done)) return;
    WebKitWebPage* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&entry.page));
    if (!page || !current_origin(entry)) {
        if (page) g_object_unref(page);
        answer_text(done, false, json_error("The document that made this call is gone."));
        return;
    }
    char* command_text = jsc_value_to_string(command);
    char* headers_text = jsc_value_is_string(headers) ? jsc_value_to_string(headers) : g_strdup("{}");
    bool valid = command_text && headers_text && g_utf8_validate(command_text, -1, nullptr) &&
                 g_utf8_validate(headers_text, -1, nullptr);
    if (!valid) {
        g_free(command_text);
        g_free(headers_text);
        g_object_unref(page);
        answer_text(done, false, json_error("The call is not valid."));
        return;
    }

    GVariant* payload = nullptr;
    bool bytes = jsc_value_is_typed_array(body) || jsc_value_is_array_buffer(body);
    if (jsc_value_is_typed_array(body)) {
        payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, jsc_value_typed_array_get_data(body, nullptr),
                                            jsc_value_typed_array_get_size(body), 1);
    } else if (bytes) {
        gsize size = 0;
        const void* raw = jsc_value_array_buffer_get_data(body, &size);
        payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, raw, size, 1);
    } else {
        char* text = jsc_value_is_string(body) ? jsc_value_to_string(body) : g_strdup("");
        if (!text) text = g_strdup("");
        payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, std::strlen(text), 1);
        g_free(text);
    }
    GVariant* parameters =
        g_variant_new("(sssb@ay)", command_text, entry.origin.c_str(), headers_text, bytes, payload);
    g_free(command_text);
    g_free(headers_text);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("wynd.invoke", parameters), nullptr, on_reply,
                                         g_object_ref(done));
    g_object_unref(page);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (world != webkit_script_world_get_default()) return;
    static double next_token = 1;
    JSCContext* hidden = webkit_frame_get_js_context_for_script_world(frame, private_world());
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!hidden || !context) {
        if (hidden) g_object_unref(hidden);
        if (context) g_object_unref(context);
        return;
    }
    auto* entry = new Entry;
    g_weak_ref_init(&entry->page, page);
    entry->frame = WEBKIT_FRAME(g_object_ref(frame));
    entry->token = next_token++;
    JSCValue* token = jsc_value_new_number(hidden, entry->token);
    jsc_context_set_value(hidden, TOKEN, token);
    g_object_unref(token);

    JSCValue* function = jsc_value_new_function(context, ENTRY, G_CALLBACK(native_invoke), entry, drop_entry, G_TYPE_NONE,
                                                4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    // Configurable, so that the transport script can take it out of reach.
    jsc_value_object_define_property_data(global, ENTRY, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
    g_object_unref(hidden);
}

}  // namespace

void wynd_bridge_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
