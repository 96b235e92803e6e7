// The shell's web view calls: navigation, scripts (also evaluated for their
// value), reloads, events and channel notices for pages, and snapshots.

#include "backends/gtk/impl.hpp"
#include "shell/page_api.hpp"

namespace wynd::gtk {

Status no_webview(std::string_view label) {
    return base::fail("The web view " + std::string(label) + " does not exist.");
}

Result<std::string> GtkDesktop::window_of_webview(std::string_view webview_label) const {
    if (!impl_->find(webview_label)) return std::unexpected(no_webview(webview_label).error());
    return std::string(webview_label);
}

Status GtkDesktop::navigate(std::string_view webview_label, std::string url) {
    auto* entry = impl_->find(webview_label);
    if (!entry) return no_webview(webview_label);
    webkit_web_view_load_uri(entry->webview, url.c_str());
    return base::ok();
}

Result<std::string> GtkDesktop::webview_url(std::string_view webview_label) const {
    auto* entry = impl_->find(webview_label);
    if (!entry) return std::unexpected(no_webview(webview_label).error());
    const char* uri = webkit_web_view_get_uri(entry->webview);
    return std::string(uri ? uri : "");
}

Status GtkDesktop::evaluate_script(std::string_view webview_label, std::string script) {
    auto* entry = impl_->find(webview_label);
    if (!entry) return no_webview(webview_label);
    webkit_web_view_evaluate_javascript(entry->webview, script.data(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return base::ok();
}

namespace {

constexpr std::string_view CONTENT_ENDED = "The web view's content process ended.";

struct PendingEvaluation {
    std::shared_ptr<PostQueue> queue;
    GtkDesktop::Impl* impl;
    std::string label;
    shell::EvaluationDone done;
};

Json json_of(JSCValue* value) {
    Json json = nullptr;
    if (jsc_value_is_undefined(value)) return json;
    if (char* text = jsc_value_to_json(value, 0)) {
        json = Json::parse(text, nullptr, false);
        if (json.is_discarded()) json = nullptr;
        g_free(text);
    }
    return json;
}

void evaluated_for_result(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (value) {
        shell::Evaluation answer = json_of(value);
        g_object_unref(value);
        post_to(pending->queue, [done = std::move(pending->done), answer = std::move(answer)] { done(answer); });
        return;
    }
    std::string text = error && error->message ? error->message : "The script failed.";
    if (error) g_error_free(error);
    // When the web process dies, the pending evaluation fails with a generic
    // error first and the termination is signalled after it: the error is
    // judged on the next turn, once the termination had its chance.
    auto* impl = pending->impl;
    post_to(pending->queue, [impl, label = std::move(pending->label), done = std::move(pending->done),
                             text = std::move(text)] {
        auto* entry = impl->find(label);
        if (entry && entry->content_ended) done(std::unexpected(shell::EvaluationError{std::string(CONTENT_ENDED), true}));
        else done(std::unexpected(shell::EvaluationError{text, false}));
    });
}

}  // namespace

void GtkDesktop::evaluate_for_result(std::string_view webview_label, std::string script, shell::EvaluationDone done) {
    auto* entry = impl_->find(webview_label);
    if (!entry || entry->content_ended) {
        shell::EvaluationError error{entry ? std::string(CONTENT_ENDED) : no_webview(webview_label).error(),
                                     entry != nullptr};
        impl_->post([done = std::move(done), error = std::move(error)] { done(std::unexpected(error)); });
        return;
    }
    webkit_web_view_evaluate_javascript(
        entry->webview, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, evaluated_for_result,
        new PendingEvaluation{impl_->queue, impl_.get(), std::string(webview_label), std::move(done)});
}

Status GtkDesktop::reload_webview(std::string_view webview_label) {
    auto* entry = impl_->find(webview_label);
    if (!entry) return no_webview(webview_label);
    // A web process stuck in a script never takes up the reload: one known
    // to be unresponsive is ended first, so the page loads in a new one; one
    // found unresponsive while the reload waits is ended then
    // (on_responsiveness).
    const bool responsive = webkit_web_view_get_is_web_process_responsive(entry->webview);
    entry->reload_waiting = responsive;
    if (!responsive) webkit_web_view_terminate_web_process(entry->webview);
    webkit_web_view_reload(entry->webview);
    return base::ok();
}

Status GtkDesktop::dispatch_event(std::string_view webview_label, std::string_view event, const Json& payload) {
    return evaluate_script(webview_label, shell::event_dispatch_script(event, payload));
}

void GtkDesktop::channel_message(std::string_view webview_label, shell::ChannelId id, const ChannelNotice&) {
    // The page pulls the message itself with a page call, as raw bytes where
    // it is bytes.
    (void)evaluate_script(webview_label, shell::channel_notice_script(id));
}

namespace {

struct Pending {
    std::function<void(Result<Json>)> done;
};

void evaluated(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (!value) {
        std::string text = error ? error->message : "The script failed.";
        if (error) g_error_free(error);
        pending->done(base::fail(text));
        return;
    }
    Json json = nullptr;
    if (!jsc_value_is_undefined(value)) {
        char* text = jsc_value_to_json(value, 0);
        if (text) {
            json = Json::parse(text, nullptr, false);
            g_free(text);
        }
    }
    g_object_unref(value);
    pending->done(std::move(json));
}

struct PendingSnapshot {
    std::function<void(Result<Snapshot>)> done;
};

void snapshotted(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingSnapshot> pending(static_cast<PendingSnapshot*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (!surface) {
        std::string text = error ? error->message : "The snapshot failed.";
        if (error) g_error_free(error);
        pending->done(base::fail(text));
        return;
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                                        cairo_image_surface_get_height(surface));
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    Snapshot shot;
    shot.width = cairo_image_surface_get_width(image);
    shot.height = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data_bytes = cairo_image_surface_get_data(image);
    shot.pixels.reserve(std::size_t(shot.width) * std::size_t(shot.height));
    for (int y = 0; y < shot.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data_bytes + std::ptrdiff_t(y) * stride);
        shot.pixels.insert(shot.pixels.end(), row, row + shot.width);
    }
    cairo_surface_destroy(image);
    cairo_surface_destroy(surface);
    pending->done(std::move(shot));
}

}  // namespace

void GtkDesktop::evaluate_with_result(std::string_view webview_label, std::string body,
                                      std::function<void(Result<Json>)> done) {
    auto* entry = impl_->find(webview_label);
    if (!entry) {
        done(std::unexpected(no_webview(webview_label).error()));
        return;
    }
    webkit_web_view_call_async_javascript_function(entry->webview, body.data(), gssize(body.size()), nullptr, nullptr,
                                                   nullptr, nullptr, evaluated, new Pending{std::move(done)});
}

void GtkDesktop::snapshot(std::string_view webview_label, std::function<void(Result<Snapshot>)> done) {
    auto* entry = impl_->find(webview_label);
    if (!entry) {
        done(std::unexpected(no_webview(webview_label).error()));
        return;
    }
    webkit_web_view_get_snapshot(entry->webview, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshotted, new PendingSnapshot{std::move(done)});
}

}  // namespace wynd::gtk
