// The invoke round trip page -> command -> page on the GTK desktop, against a
// bare WebKitGTK program in the same run that only echoes a script message.
// Needs an X display (run under xvfb-run). Targets: sequential time per call
// at most 1.3x the bare program's; pipelined calls per second at least 0.7x.
// Each iteration runs one batch on each side, alternating, so both see the
// same machine; the ratios and their targets are reported as counters and
// the label says whether each target was met.
//
// For reference the bare program also answers a POST to a custom scheme of
// its own (`fetch`, as our bridge's transport does), so the cost of that
// transport can be told apart from the shell's own work.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#if defined(WYND_HAVE_GTK)
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "backends/gtk/gtk_desktop.hpp"
#include "shell/app.hpp"

namespace {

using namespace wynd;
using Json = shell::Json;
constexpr int kCalls = 200;

const char* kPage = "<!doctype html><title>bench</title><p>bench</p>";

// Runs the body of an async function in a web view and turns the loop
// until it answers.
struct Evaluator {
    std::function<void(std::string, std::function<void(bool)>)> start;
    std::function<void()> turn;
    bool run(const std::string& body) {
        std::optional<bool> done;
        start(body, [&](bool ok) { done = ok; });
        while (!done) turn();
        return *done;
    }
};

std::string sequential(const std::string& call) {
    return "for (let i = 0; i < " + std::to_string(kCalls) + "; i++) await " + call + "; return true;";
}
std::string pipelined(const std::string& call) {
    return "const all = []; for (let i = 0; i < " + std::to_string(kCalls) + "; i++) all.push(" + call +
           "); await Promise.all(all); return true;";
}

// ---- Wynd ---------------------------------------------------------------------

struct Wynd {
    gtk::GtkDesktop* desktop = nullptr;
    std::optional<shell::App> app;
    Evaluator eval;
    bool loaded = false;

    bool start() {
        auto made = gtk::GtkDesktop::create();
        if (!made) return false;
        desktop = made->get();
        auto built = shell::Builder()
                         .assets([](std::string_view) { return shell::Asset{"text/html", kPage, {}}; })
                         .on_page_load([this](shell::AppHandle&, const std::string&, const shell::PageLoadEvent& event) {
                             if (event.phase == shell::PageLoadEvent::Phase::finished) loaded = true;
                         })
                         .access_check([](const shell::InvokeRequest&) { return std::nullopt; })
                         .invoke_handler([](shell::Invoke& call) { return call.responder.ok(*call.request.json()), true; })
                         .build(std::move(*made));
        if (!built) return false;
        app.emplace(std::move(*built));
        shell::WindowConfig config;
        config.label = "window";
        config.url = app->handle().page_url("/bench.html");
        if (!app->handle().create_window(config)) return false;
        eval.start = [this](std::string body, std::function<void(bool)> done) {
            desktop->evaluate_with_result("window", body, [done](Result<Json> r) {
                if (std::getenv("WYND_BENCH_TRACE")) std::fprintf(stderr, "%s\n", r ? r->dump().c_str() : r.error().c_str());
                done(r && *r == true);
            });
        };
        // The same turn as the bare program's: one blocking iteration of the
        // default context, which both share.
        eval.turn = [] { g_main_context_iteration(nullptr, TRUE); };
        // A script sent before the first page commits may never answer.
        for (int i = 0; i < 600 && !loaded; ++i) desktop->turn_loop_for(std::chrono::milliseconds(50));
        for (int i = 0; i < 200 && loaded; ++i) {
            if (eval.run("return typeof window.__WYND_SHELL__ === 'object' && document.readyState === 'complete';"))
                return true;
            desktop->turn_loop_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// ---- the bare program -----------------------------------------------------------

struct Bare {
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    Evaluator eval;

    static void echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
        webkit_script_message_reply_return_value(reply, value);
    }

    // Answers `echo://` POSTs with their body, readable by the page's origin.
    static void scheme_echo(WebKitURISchemeRequest* request, gpointer) {
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        std::string bytes;
        if (body) {
            char chunk[4096];
            for (gssize got; (got = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr)) > 0;)
                bytes.append(chunk, std::size_t(got));
            g_object_unref(body);
        }
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
        g_bytes_unref(data);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes.size()));
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "access-control-allow-origin", "http://localhost");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    bool start() {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, "echo", scheme_echo, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "echo");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "echo");
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo), nullptr);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        static bool loaded = false;
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_FINISHED) loaded = true;
                         }),
                         nullptr);
        webkit_web_view_load_html(view, kPage, "http://localhost/");
        for (int i = 0; i < 30000 && !loaded; ++i) g_main_context_iteration(nullptr, TRUE);
        eval.start = [this](std::string body, std::function<void(bool)> done) {
            auto* pending = new std::function<void(bool)>(std::move(done));
            webkit_web_view_call_async_javascript_function(
                view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* object, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
                    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
                    bool ok = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                    if (value) g_object_unref(value);
                    (*done)(ok);
                },
                pending);
        };
        eval.turn = [] { g_main_context_iteration(nullptr, TRUE); };
        for (int i = 0; i < 400; ++i) {
            if (eval.run("return document.readyState === 'complete';")) return true;
        }
        return false;
    }
};

Wynd* wynd_app() {
    static Wynd* app = [] {
        auto* made = new Wynd();
        return made->start() ? made : nullptr;
    }();
    return app;
}

Bare* bare_app() {
    static Bare* app = [] {
        wynd_app();  // GTK started on X11 first
        auto* made = new Bare();
        return made->start() ? made : nullptr;
    }();
    return app;
}

constexpr double kSequentialTarget = 1.3;  // at most, time per call against the bare program
constexpr double kPipelinedTarget = 0.7;   // at least, calls per second against the bare program

const std::string kWyndCall = "window.__WYND_SHELL__.invoke('echo', { i })";
const std::string kBareCall = "window.webkit.messageHandlers.echo.postMessage({ i })";
const std::string kSchemeCall =
    "fetch('echo://localhost/', { method: 'POST', body: JSON.stringify({ i }) }).then((r) => r.json())";

// Seconds for one batch, or a negative value when it failed.
template <class App>
double batch(App* app, const std::string& body) {
    auto start = std::chrono::steady_clock::now();
    if (!app->eval.run(body)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One batch of each kind per iteration, alternating. `shape` makes the
// batch's script (sequential or pipelined).
void compare(benchmark::State& state, std::string (*shape)(const std::string&), bool sequential) {
    Wynd* wynd = wynd_app();
    Bare* bare = bare_app();
    if (!wynd || !bare) {
        state.SkipWithError("A desktop did not start (no X display?).");
        return;
    }
    double wynd_total = 0, bare_total = 0, scheme_total = 0;
    for (auto _ : state) {
        double w = batch(wynd, shape(kWyndCall));
        double b = batch(bare, shape(kBareCall));
        double f = batch(bare, shape(kSchemeCall));
        if (w < 0 || b < 0 || f < 0) {
            state.SkipWithError("The calls failed.");
            return;
        }
        wynd_total += w;
        bare_total += b;
        scheme_total += f;
        state.SetIterationTime(w);
    }
    const double calls = double(state.iterations()) * kCalls;
    std::ostringstream label;
    if (sequential) {
        const double ratio = wynd_total / bare_total;
        state.counters["wynd_us_per_call"] = wynd_total / calls * 1e6;
        state.counters["bare_us_per_call"] = bare_total / calls * 1e6;
        state.counters["bare_scheme_us_per_call"] = scheme_total / calls * 1e6;
        state.counters["ratio"] = ratio;
        state.counters["target_ratio_max"] = kSequentialTarget;
        label << "time per call against the bare program; target <= " << kSequentialTarget
              << (ratio <= kSequentialTarget ? " (met)" : " (missed)");
    } else {
        const double ratio = bare_total / wynd_total;  // calls per second, ours over the bare program's
        state.counters["wynd_calls_per_s"] = calls / wynd_total;
        state.counters["bare_calls_per_s"] = calls / bare_total;
        state.counters["bare_scheme_calls_per_s"] = calls / scheme_total;
        state.counters["ratio"] = ratio;
        state.counters["target_ratio_min"] = kPipelinedTarget;
        label << "calls per second against the bare program; target >= " << kPipelinedTarget
              << (ratio >= kPipelinedTarget ? " (met)" : " (missed)");
    }
    state.SetLabel(label.str());
}

void BM_InvokeSequential(benchmark::State& s) { compare(s, sequential, true); }
void BM_InvokePipelined(benchmark::State& s) { compare(s, pipelined, false); }

BENCHMARK(BM_InvokeSequential)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_InvokePipelined)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
#endif

int main(int argc, char** argv) {
#if !defined(WYND_HAVE_GTK)
    std::fputs("bench_gtk_invoke needs the GTK desktop, which this build lacks.\n", stderr);
    return 0;
#endif
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_gtk_invoke needs an X display (run it under xvfb-run).\n", stderr);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
