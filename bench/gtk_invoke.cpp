// The invoke round trip page -> command -> page on the GTK desktop, against a
// bare WebKitGTK program in the same run that only echoes a script message.
// Needs an X display (run under xvfb-run). Targets: sequential time per call
// at most 1.3x the bare program's; pipelined calls per second at least 0.7x.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#if defined(WYND_HAVE_GTK)
#include <gtk/gtk.h>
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
        eval.turn = [this] { desktop->turn_loop_for(std::chrono::milliseconds(1)); };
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

    bool start() {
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

template <class App>
void measure(benchmark::State& state, App* app, const std::string& body) {
    if (!app) {
        state.SkipWithError("The desktop did not start (no X display?).");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!app->eval.run(body)) {
            state.SkipWithError("The calls failed.");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_WyndSequential(benchmark::State& s) {
    measure(s, wynd_app(), sequential("window.__WYND_SHELL__.invoke('echo', { i })"));
}
void BM_BareSequential(benchmark::State& s) {
    measure(s, bare_app(), sequential("window.webkit.messageHandlers.echo.postMessage({ i })"));
}
void BM_WyndPipelined(benchmark::State& s) {
    measure(s, wynd_app(), pipelined("window.__WYND_SHELL__.invoke('echo', { i })"));
}
void BM_BarePipelined(benchmark::State& s) {
    measure(s, bare_app(), pipelined("window.webkit.messageHandlers.echo.postMessage({ i })"));
}

BENCHMARK(BM_WyndSequential)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BareSequential)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WyndPipelined)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BarePipelined)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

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
