// The GTK desktop's pane views: WebKit web views laid over a window's web
// view as children of the window's GtkOverlay, placed by the overlay's
// get-child-position (the frame, origin top-left). They share one web
// context of their own, made with the first view and kept until the desktop
// ends: its website data lives in the folders the application names (cookies
// in a SQLite file there), apart from the windows' own, and it has none of
// the windows' web extension, user scripts, message handlers or schemes.
//
// What WebKit reports reaches the view's delegate:
// - navigation decisions: a navigation action asks the navigation policy;
//   new-window actions are let through so that `create` reports the pop-up,
//   for which no view is ever made; responses ask the response policy (main
//   frame and showable type from the decision), except blob: responses,
//   which are refused.
//   The 4.1 API cannot say whether an action should download, but WebKit
//   knows: an action answered "use" downloads without a response decision
//   when the page asked for a download (`<a download>`), and otherwise goes
//   on to the response. So a blob: action is put to the policy as one that
//   downloads, and a "download" answer goes back as "use": the page's own
//   download requests become downloads, and any other blob: navigation
//   reaches the response decision, which refuses it.
// - loads: started on STARTED; finished on FINISHED unless load-failed came
//   first in that load (a refused or downloaded main-frame response fails
//   with a policy error, then finishes); load-failed at STARTED or REDIRECTED
//   is a provisional failure, at COMMITTED a failure; a cancelled load's code
//   is platform::PANE_LOAD_CANCELLED. No error page is shown.
// - the web process's end, address changes (notify::uri) and downloads.
// Downloads: the context's download-started for a pane view; its
// decide-destination is held and answered later with a destination or a
// cancel; a failure is followed by a finish, which is not reported; a cancel
// is reported as PANE_LOAD_CANCELLED. Handlers go once a download ended.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include <libsoup/soup.h>

#include "backends/gtk/pane_views.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

using platform::PaneDownloadId;
using platform::PanePolicy;
using platform::PaneViewId;

class PaneViewsImpl final : public GtkPaneViews {
public:
    explicit PaneViewsImpl(GtkDesktop::Impl& impl) : impl_(impl) {}
    ~PaneViewsImpl() override { close(); }

    // ---- platform::PaneViews --------------------------------------------
    void use_website_data(const std::string& data_folder, const std::string& cache_folder) override {
        if (context_) return;
        data_folder_ = data_folder;
        cache_folder_ = cache_folder;
    }

    Result<PaneViewId> mount(std::string_view host_webview, std::weak_ptr<platform::PaneDelegate> delegate) override {
        auto* entry = impl_.find(host_webview);
        if (!entry || !entry->overlay) return base::fail("The window " + std::string(host_webview) + " no longer exists.");
        WebKitWebView* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), nullptr));
        g_object_ref_sink(webview);
        WebKitSettings* settings = webkit_web_view_get_settings(webview);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        // Pages may ask for new windows from script as on macOS; the request
        // only reaches the delegate as a pop-up, never as a window.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        const PaneViewId id = next_view_++;
        View& view = views_[id];
        view.id = id;
        view.host = std::string(host_webview);
        view.webview = webview;
        view.overlay = entry->overlay;
        view.delegate = std::move(delegate);
        view.frame = {0, 0, double(gtk_widget_get_allocated_width(GTK_WIDGET(entry->webview))),
                      double(gtk_widget_get_allocated_height(GTK_WIDGET(entry->webview)))};
        auto connect = [&](gpointer object, const char* signal, GCallback callback) {
            view.handlers.emplace_back(object, g_signal_connect(object, signal, callback, this));
        };
        connect(webview, "decide-policy", G_CALLBACK(on_decide_policy));
        connect(webview, "create", G_CALLBACK(on_create));
        connect(webview, "load-changed", G_CALLBACK(on_load_changed));
        connect(webview, "load-failed", G_CALLBACK(on_load_failed));
        connect(webview, "web-process-terminated", G_CALLBACK(on_terminated));
        connect(webview, "notify::uri", G_CALLBACK(on_uri));
        connect(entry->overlay, "get-child-position", G_CALLBACK(on_child_position));
        gtk_overlay_add_overlay(GTK_OVERLAY(entry->overlay), GTK_WIDGET(webview));
        gtk_widget_hide(GTK_WIDGET(webview));
        return id;
    }

    void remove(PaneViewId id) override {
        auto found = views_.find(id);
        if (found == views_.end()) return;
        View view = std::move(found->second);
        views_.erase(found);
        drop(view, true);
    }

    Result<platform::HostBounds> host_bounds(PaneViewId id) const override {
        const View* view = find(id);
        if (!view) return base::fail("The canvas view is gone.");
        auto* entry = impl_.find(view->host);
        if (!entry) return base::fail("The window " + view->host + " no longer exists.");
        GtkWidget* host = GTK_WIDGET(entry->webview);
        double width = gtk_widget_get_allocated_width(host), height = gtk_widget_get_allocated_height(host);
        // Never allocated yet (its window has not been shown): the window's size.
        if (!gtk_widget_get_realized(host) || width <= 1 || height <= 1) {
            width = entry->frame.width;
            height = entry->frame.height;
        }
        return platform::HostBounds{width, height, true};
    }

    void set_frame(PaneViewId id, const platform::PaneFrame& frame) override {
        View* view = find(id);
        if (!view || view->frame == frame) return;
        view->frame = frame;
        gtk_widget_queue_resize(GTK_WIDGET(view->webview));
    }

    void set_hidden(PaneViewId id, bool hidden) override {
        if (View* view = find(id)) gtk_widget_set_visible(GTK_WIDGET(view->webview), !hidden);
    }

    bool hidden(PaneViewId id) const override {
        const View* view = find(id);
        return !view || !gtk_widget_get_visible(GTK_WIDGET(view->webview));
    }

    void load(PaneViewId id, const std::string& url) override {
        if (View* view = find(id)) webkit_web_view_load_uri(view->webview, url.c_str());
    }

    std::optional<std::string> url(PaneViewId id) const override {
        const View* view = find(id);
        if (!view) return std::nullopt;
        const char* uri = webkit_web_view_get_uri(view->webview);
        if (!uri) return std::nullopt;
        return std::string(uri);
    }

    bool loading(PaneViewId id) const override {
        const View* view = find(id);
        return view && webkit_web_view_is_loading(view->webview);
    }

    void stop(PaneViewId id) override {
        if (View* view = find(id)) webkit_web_view_stop_loading(view->webview);
    }

    bool window_shows(PaneViewId id) const override {
        const View* view = find(id);
        if (!view) return false;
        const auto* entry = impl_.find(view->host);
        if (!entry) return false;
        const auto placed = window_state(*entry);
        return placed.visible && !placed.minimized && placed.on_active_space && placed.unobscured;
    }

    void snapshot(PaneViewId id, std::function<void(std::optional<platform::PanePicture>)> done) override {
        View* view = find(id);
        if (!view || !gtk_widget_get_visible(GTK_WIDGET(view->webview))) {
            impl_.post([done = std::move(done)] { done(std::nullopt); });
            return;
        }
        webkit_web_view_get_snapshot(view->webview, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     nullptr, snapshotted, new SnapshotDone{std::move(done)});
    }

    void evaluate(PaneViewId id, const std::string& script, std::function<void(Result<std::string>)> done) override {
        run_script(id, script, false, std::move(done));
    }

    void evaluate_secret(PaneViewId id, const std::string& script, const std::string&,
                         std::function<void(Result<std::string>)> done) override {
        run_script(id, script, true, std::move(done));
    }

    void set_download_delegate(PaneDownloadId id, std::weak_ptr<platform::PaneDownloadDelegate> delegate) override {
        if (auto found = downloads_.find(id); found != downloads_.end()) found->second.delegate = std::move(delegate);
    }

    void fetch_records(std::function<void(std::vector<std::string>)> done) override {
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context());
        webkit_website_data_manager_fetch(
            manager, WEBKIT_WEBSITE_DATA_ALL, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<RecordsDone> pending(static_cast<RecordsDone*>(data));
                GList* records =
                    webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                std::vector<std::string> names;
                for (GList* at = records; at; at = at->next)
                    if (const char* name = webkit_website_data_get_name(static_cast<WebKitWebsiteData*>(at->data)))
                        names.emplace_back(name);
                g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                pending->done(std::move(names));
            },
            new RecordsDone{std::move(done)});
    }

    void remove_records(std::vector<std::string> names, std::function<void()> done) override {
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context());
        webkit_website_data_manager_fetch(
            manager, WEBKIT_WEBSITE_DATA_ALL, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<RemoveDone> pending(static_cast<RemoveDone*>(data));
                auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
                GList* records = webkit_website_data_manager_fetch_finish(manager, result, nullptr);
                GList* chosen = nullptr;
                for (GList* at = records; at; at = at->next) {
                    auto* record = static_cast<WebKitWebsiteData*>(at->data);
                    const char* name = webkit_website_data_get_name(record);
                    if (name && std::find(pending->names.begin(), pending->names.end(), name) != pending->names.end())
                        chosen = g_list_prepend(chosen, record);
                }
                if (!chosen) {
                    g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                    return pending->done();
                }
                webkit_website_data_manager_remove(
                    manager, WEBKIT_WEBSITE_DATA_ALL, chosen, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<RemoveDone> removed(static_cast<RemoveDone*>(data));
                        webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                        removed->done();
                    },
                    pending.release());
                g_list_free(chosen);
                g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            },
            new RemoveDone{std::move(names), std::move(done)});
    }

    // ---- GtkPaneViews -------------------------------------------------------
    void windows_changed() override {
        std::vector<std::shared_ptr<platform::PaneDelegate>> delegates;
        for (const auto& [id, view] : views_)
            if (auto delegate = view.delegate.lock()) delegates.push_back(std::move(delegate));
        for (const auto& delegate : delegates) delegate->window_changed();
    }

    void host_removed(const std::string& label) override {
        for (auto it = views_.begin(); it != views_.end();) {
            if (it->second.host != label) {
                ++it;
                continue;
            }
            View view = std::move(it->second);
            it = views_.erase(it);
            drop(view, true);
        }
    }

    void close() override {
        auto views = std::move(views_);
        views_.clear();
        for (auto& [id, view] : views) drop(view, true);
        auto downloads = std::move(downloads_);
        downloads_.clear();
        for (auto& [id, download] : downloads) end_download(download);
        if (context_) {
            g_signal_handlers_disconnect_by_data(context_, this);
            keep_local_storage(context_);
            g_object_unref(context_);
            context_ = nullptr;
        }
    }

    void use_test_network(const TestNetwork& network) override {
        test_network_ = network;
        if (context_) apply_test_network(context_, network);
    }

private:
    struct View {
        PaneViewId id = 0;
        std::string host;
        WebKitWebView* webview = nullptr;
        GtkWidget* overlay = nullptr;
        platform::PaneFrame frame;
        std::weak_ptr<platform::PaneDelegate> delegate;
        bool load_failed = false;  // load-failed came in the current load
        std::vector<std::pair<gpointer, gulong>> handlers;
    };
    struct Download {
        WebKitDownload* download = nullptr;
        std::weak_ptr<platform::PaneDownloadDelegate> delegate;
        std::vector<gulong> handlers;
    };
    struct SnapshotDone {
        std::function<void(std::optional<platform::PanePicture>)> done;
    };
    struct EvaluationDone {
        std::function<void(Result<std::string>)> done;
        bool secret = false;  // the engine's error text stays out of the answer
    };
    struct RecordsDone {
        std::function<void(std::vector<std::string>)> done;
    };
    struct RemoveDone {
        std::vector<std::string> names;
        std::function<void()> done;
    };

    View* find(PaneViewId id) {
        auto found = views_.find(id);
        return found == views_.end() ? nullptr : &found->second;
    }
    const View* find(PaneViewId id) const {
        auto found = views_.find(id);
        return found == views_.end() ? nullptr : &found->second;
    }
    View* find(WebKitWebView* webview) {
        for (auto& [id, view] : views_)
            if (view.webview == webview) return &view;
        return nullptr;
    }
    // The delegate of the view showing `webview`, with the view's id.
    std::pair<PaneViewId, std::shared_ptr<platform::PaneDelegate>> delegate_of(WebKitWebView* webview) {
        View* view = find(webview);
        if (!view) return {0, nullptr};
        return {view->id, view->delegate.lock()};
    }

    void drop(View& view, bool destroy) {
        for (auto& [object, handler] : view.handlers)
            if (g_signal_handler_is_connected(object, handler)) g_signal_handler_disconnect(object, handler);
        view.handlers.clear();
        webkit_web_view_stop_loading(view.webview);
        if (destroy) gtk_widget_destroy(GTK_WIDGET(view.webview));
        g_object_unref(view.webview);
        view.webview = nullptr;
    }

    WebKitWebContext* context() {
        if (context_) return context_;
        WebKitWebsiteDataManager* manager = nullptr;
        if (data_folder_.empty() || cache_folder_.empty()) {
            manager = webkit_website_data_manager_new_ephemeral();
        } else {
            manager = webkit_website_data_manager_new("base-data-directory", data_folder_.c_str(),
                                                      "base-cache-directory", cache_folder_.c_str(), nullptr);
            const auto cookies = std::filesystem::path(data_folder_) / "cookies.sqlite";
            webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                         cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        }
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
        if (test_network_) apply_test_network(context_, *test_network_);
        return context_;
    }

    // ---- web view signals ---------------------------------------------------
    static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        if (!WEBKIT_IS_WEB_VIEW(widget)) return FALSE;
        View* view = self->find(WEBKIT_WEB_VIEW(widget));
        if (!view) return FALSE;
        allocation->x = int(std::lround(view->frame.x));
        allocation->y = int(std::lround(view->frame.y));
        allocation->width = std::max(1, int(std::lround(view->frame.width)));
        allocation->height = std::max(1, int(std::lround(view->frame.height)));
        return TRUE;
    }

    static void answer(WebKitPolicyDecision* decision, PanePolicy policy) {
        switch (policy) {
            case PanePolicy::allow: webkit_policy_decision_use(decision); return;
            case PanePolicy::download: webkit_policy_decision_download(decision); return;
            case PanePolicy::cancel: break;
        }
        webkit_policy_decision_ignore(decision);
    }

    static gboolean on_decide_policy(WebKitWebView* webview, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        auto [id, delegate] = self->delegate_of(webview);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // Let through: `create` reports it as a pop-up.
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (!delegate) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            platform::PaneNavigationAction asked;
            asked.url = uri ? uri : "";
            const bool blob = asked.url.starts_with("blob:");
            asked.should_download = blob;
            auto policy = delegate->navigation_policy(id, asked);
            if (blob && policy == PanePolicy::download) policy = PanePolicy::allow;
            answer(decision, policy);
            return TRUE;
        }
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
        const char* uri = webkit_uri_response_get_uri(response);
        const std::string url = uri ? uri : "";
        if (url.starts_with("blob:")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        platform::PaneNavigationResponse asked;
        asked.url = url;
        asked.http = url.starts_with("https:") || url.starts_with("http:");
        asked.status = int(webkit_uri_response_get_status_code(response));
        asked.main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
        asked.can_show = webkit_response_policy_decision_is_mime_type_supported(response_decision);
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
            if (const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition"))
                asked.content_disposition = disposition;
        }
        answer(decision, delegate->response_policy(id, asked));
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView* webview, WebKitNavigationAction* action, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        auto [id, delegate] = self->delegate_of(webview);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (delegate && uri) delegate->popup(id, uri);
        return nullptr;
    }

    static void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        View* view = self->find(webview);
        if (!view) return;
        const PaneViewId id = view->id;
        auto delegate = view->delegate.lock();
        if (event == WEBKIT_LOAD_STARTED) {
            view->load_failed = false;
            if (delegate) delegate->started(id);
        } else if (event == WEBKIT_LOAD_FINISHED) {
            const bool failed = view->load_failed;
            view->load_failed = false;
            if (!failed && delegate) delegate->finished(id);
        }
    }

    static gboolean on_load_failed(WebKitWebView* webview, WebKitLoadEvent event, gchar*, GError* error,
                                   gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        View* view = self->find(webview);
        if (!view) return TRUE;
        view->load_failed = true;
        const PaneViewId id = view->id;
        auto delegate = view->delegate.lock();
        std::int64_t code = error ? error->code : 0;
        if (error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
            code = platform::PANE_LOAD_CANCELLED;
        if (delegate) {
            if (event == WEBKIT_LOAD_COMMITTED) delegate->failed(id, code);
            else delegate->failed_provisional(id, code);
        }
        return TRUE;  // no error page
    }

    static void on_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason, gpointer data) {
        auto [id, delegate] = static_cast<PaneViewsImpl*>(data)->delegate_of(webview);
        if (delegate) delegate->terminated(id);
    }

    static void on_uri(GObject* object, GParamSpec*, gpointer data) {
        auto [id, delegate] = static_cast<PaneViewsImpl*>(data)->delegate_of(WEBKIT_WEB_VIEW(object));
        if (delegate) delegate->url_changed(id);
    }

    static void snapshotted(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotDone> pending(static_cast<SnapshotDone*>(data));
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
        if (!surface) return pending->done(std::nullopt);
        const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(image);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        platform::PanePicture picture;
        picture.width = width;
        picture.height = height;
        picture.rgba.reserve(std::size_t(width) * std::size_t(height) * 4);
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* bytes = cairo_image_surface_get_data(image);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + std::ptrdiff_t(y) * stride);
            for (int x = 0; x < width; ++x) {
                // Premultiplied ARGB in native order, to straight RGBA.
                const std::uint32_t pixel = row[x];
                const unsigned alpha = pixel >> 24;
                auto channel = [alpha](unsigned value) {
                    return std::uint8_t(alpha == 0 ? 0 : std::min(255u, (value * 255 + alpha / 2) / alpha));
                };
                picture.rgba.push_back(channel((pixel >> 16) & 0xFF));
                picture.rgba.push_back(channel((pixel >> 8) & 0xFF));
                picture.rgba.push_back(channel(pixel & 0xFF));
                picture.rgba.push_back(std::uint8_t(alpha));
            }
        }
        cairo_surface_destroy(image);
        cairo_surface_destroy(surface);
        pending->done(std::move(picture));
    }

    // Runs `script` as the body of an async function in the view's main
    // frame, in the page's own world, with no arguments; its awaited value
    // is the result.
    void run_script(PaneViewId id, const std::string& script, bool secret,
                    std::function<void(Result<std::string>)> done) {
        View* view = find(id);
        if (!view) {
            impl_.post([done = std::move(done)] { done(base::fail("The canvas view is gone.")); });
            return;
        }
        webkit_web_view_call_async_javascript_function(view->webview, script.data(), gssize(script.size()), nullptr,
                                                       nullptr, nullptr, nullptr, evaluated,
                                                       new EvaluationDone{std::move(done), secret});
    }

    // Only a string result counts: its JSON text is the answer. A throw, a
    // rejection or any other value is an error.
    static void evaluated(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<EvaluationDone> pending(static_cast<EvaluationDone*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
        if (!value) {
            // A page's exception text is the page's; for a script carrying a
            // secret none of it is passed on.
            std::string text = !pending->secret && error && error->message ? error->message : "The script failed.";
            if (error) g_error_free(error);
            return pending->done(base::fail(text));
        }
        if (!jsc_value_is_string(value)) {
            g_object_unref(value);
            return pending->done(base::fail("The script gave no text."));
        }
        char* text = jsc_value_to_string(value);
        g_object_unref(value);
        Json string = text ? std::string(text) : std::string();
        g_free(text);
        pending->done(string.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

    // ---- downloads ----------------------------------------------------------
    PaneDownloadId id_of(WebKitDownload* download) const {
        for (const auto& [id, entry] : downloads_)
            if (entry.download == download) return id;
        return 0;
    }

    void end_download(Download& entry) {
        for (gulong handler : entry.handlers)
            if (g_signal_handler_is_connected(entry.download, handler)) g_signal_handler_disconnect(entry.download, handler);
        entry.handlers.clear();
        g_object_unref(entry.download);
    }

    // Takes the download out and disconnects it; gives its delegate.
    std::shared_ptr<platform::PaneDownloadDelegate> finish_download(PaneDownloadId id) {
        auto found = downloads_.find(id);
        if (found == downloads_.end()) return nullptr;
        Download entry = std::move(found->second);
        downloads_.erase(found);
        auto delegate = entry.delegate.lock();
        end_download(entry);
        return delegate;
    }

    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        auto [view, delegate] = self->delegate_of(webkit_download_get_web_view(download));
        if (!delegate) {
            webkit_download_cancel(download);
            return;
        }
        const PaneDownloadId id = self->next_download_++;
        Download& entry = self->downloads_[id];
        entry.download = WEBKIT_DOWNLOAD(g_object_ref(download));
        entry.handlers.push_back(
            g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self));
        entry.handlers.push_back(g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self));
        entry.handlers.push_back(g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self));
        delegate->download(view, id);
    }

    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        const PaneDownloadId id = self->id_of(download);
        auto found = self->downloads_.find(id);
        auto delegate = found == self->downloads_.end() ? nullptr : found->second.delegate.lock();
        if (!delegate) {
            webkit_download_cancel(download);
            return TRUE;
        }
        // Answered once, maybe later; the download is held until then.
        auto* held = WEBKIT_DOWNLOAD(g_object_ref(download));
        auto answered = std::make_shared<bool>(false);
        delegate->choose(id, suggested ? suggested : "", [held, answered](std::optional<std::string> path) {
            if (*answered) return;
            *answered = true;
            if (path) {
                webkit_download_set_allow_overwrite(held, FALSE);
                webkit_download_set_destination(held, path->c_str());
            } else {
                webkit_download_cancel(held);
            }
            g_object_unref(held);
        });
        return TRUE;
    }

    static void on_download_finished(WebKitDownload* download, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        const PaneDownloadId id = self->id_of(download);
        if (auto delegate = self->finish_download(id)) delegate->finished(id);
    }

    static void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
        auto* self = static_cast<PaneViewsImpl*>(data);
        const PaneDownloadId id = self->id_of(download);
        std::int64_t code = error ? error->code : 0;
        if (error && error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)
            code = platform::PANE_LOAD_CANCELLED;
        // The finish that follows a failure is not heard: the handlers go here.
        if (auto delegate = self->finish_download(id)) delegate->failed(id, code);
    }

    GtkDesktop::Impl& impl_;
    WebKitWebContext* context_ = nullptr;
    std::string data_folder_;
    std::string cache_folder_;
    std::optional<TestNetwork> test_network_;
    std::map<PaneViewId, View> views_;
    std::map<PaneDownloadId, Download> downloads_;
    PaneViewId next_view_ = 1;
    PaneDownloadId next_download_ = 1;
};

}  // namespace

std::unique_ptr<GtkPaneViews> make_pane_views(GtkDesktop::Impl& impl) { return std::make_unique<PaneViewsImpl>(impl); }

}  // namespace wynd::gtk
