// Helper of bench_gtk_read_nodes: the bare program it compares the desktop
// with. One GTK window holding one WebKitGTK web view that loads the canvas
// page through the bench's proxy (accepting its certificate), then runs the
// same page script as the desktop's node read, `count` times one after
// another, each once the previous one answered, as the body of an async
// function. Writes {"count", "nanos", "result"} (the last answer) to the
// report file and exits. Needs an X display.
//
//   bench_gtk_bare_read <proxy> <certificate.pem> <page url> <script file> <count> <report file>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#if defined(WYND_HAVE_GTK)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

struct Run {
    WebKitWebView* view = nullptr;
    std::string script;
    int count = 0;
    int done = 0;
    std::string report;
    std::string last;
    bool started = false;
    std::chrono::steady_clock::time_point start;
};

void next(Run& run);

void answered(GObject* object, GAsyncResult* result, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (value) {
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            run.last = text ? text : "";
            g_free(text);
        }
        g_object_unref(value);
    } else {
        run.last = std::string("error: ") + (error ? error->message : "?");
        if (error) g_error_free(error);
    }
    ++run.done;
    next(run);
}

void next(Run& run) {
    if (run.done < run.count) {
        webkit_web_view_call_async_javascript_function(run.view, run.script.data(), gssize(run.script.size()), nullptr,
                                                       nullptr, nullptr, nullptr, answered, &run);
        return;
    }
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - run.start);
    std::string quoted;
    for (char c : run.last) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    std::ofstream(run.report) << "{\"count\":" << run.count << ",\"nanos\":" << nanos.count() << ",\"result\":\""
                              << quoted << "\"}";
    gtk_main_quit();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    if (event != WEBKIT_LOAD_FINISHED || run.started) return;
    run.started = true;
    run.start = std::chrono::steady_clock::now();
    next(run);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: bench_gtk_bare_read <proxy> <certificate.pem> <page url> <script file> <count> <report>\n",
                   stderr);
        return 2;
    }
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("bench_gtk_bare_read: no X display.\n", stderr);
        return 1;
    }
    Run run;
    std::ifstream script(argv[4]);
    run.script.assign(std::istreambuf_iterator<char>(script), {});
    run.count = std::stoi(argv[5]);
    run.report = argv[6];

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(argv[1], nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], nullptr);
    if (!certificate) {
        std::fputs("bench_gtk_bare_read: the certificate could not be read.\n", stderr);
        return 1;
    }
    GUri* page = g_uri_parse(argv[3], G_URI_FLAGS_NONE, nullptr);
    if (page) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(page));
        g_uri_unref(page);
    }
    g_object_unref(certificate);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load_changed), &run);
    webkit_web_view_load_uri(run.view, argv[3]);
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    g_object_unref(context);
    return 0;
}
#else
int main() {
    std::fputs("bench_gtk_bare_read needs the GTK desktop, which this build lacks.\n", stderr);
    return 0;
}
#endif
