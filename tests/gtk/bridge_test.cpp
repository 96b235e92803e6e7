// The GTK desktop end to end: real windows, a real web engine, the real
// bridge through the web extension, the build's grant table and CSP.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>

#include "context/csp.hpp"
#include "common/display.hpp"
#include "common/patience.hpp"
#include "common/repeated_keys.hpp"
#include "gtk/support/gtk_app.hpp"

namespace wynd::testing {
namespace {

const char* kWindowPage = R"(<!doctype html><html><head><title>Wynd</title><script src="/app.js"></script></head>
<body style="margin:0;background:#2060c0;color:#fff;font:40px sans-serif"><h1 id="reply">waiting</h1></body></html>)";

const char* kAppScript = R"(
addEventListener('DOMContentLoaded', async () => {
  const out = document.getElementById('reply');
  try {
    const answer = await window.__WYND_SHELL__.invoke('store_read', { key: 'greeting' });
    out.textContent = 'reply: ' + answer.value;
  } catch (error) {
    out.textContent = 'error: ' + error;
  }
});)";

// Tries every kind of call from inside a frame, through the native entry
// the web extension gives every frame, and tells the parent.
const char* kProbeScript = R"(
(async () => {
  const results = {};
  const native = window.__WYND_NATIVE_INVOKE__;
  for (const command of ['store_read', 'runtime_connection', 'shell:event|listen', 'shell:channel|collect']) {
    try {
      results[command] = await new Promise((resolve) =>
        native(command, '{}', JSON.stringify({ event: 'x', handler: 1, id: 1 }),
               (ok, reply) => resolve((ok ? 'ok ' : 'refused ') + reply)));
    } catch (error) {
      results[command] = 'failed ' + error;
    }
  }
  parent.postMessage({ origin: self.origin, results, shell: typeof window.__WYND_SHELL__ }, '*');
})();)";

std::string probe_page() { return std::string("<!doctype html><script>") + kProbeScript + "</script>"; }

// The frames page: a same-origin child, a child from another scheme, a
// sandboxed child with an opaque origin and one whose URL is the page's own
// origin but whose origin is opaque; collects the children's reports.
std::string frames_page() {
    return std::string(R"(<!doctype html><script>
window.reports = [];
addEventListener('message', (event) => window.reports.push(event.data));
</script>
<iframe id="same" src="/child.html"></iframe>
<iframe id="foreign" src="other://elsewhere/probe.html"></iframe>
<iframe id="sandboxed-own" sandbox="allow-scripts" src="/probe.html"></iframe>
<iframe id="sandboxed" sandbox="allow-scripts" srcdoc="<script>)") +
           [] {
               // srcdoc is an attribute: escape what would end it.
               std::string script = kProbeScript;
               std::string escaped;
               for (char c : script) {
                   if (c == '"') escaped += "&quot;";
                   else if (c == '&') escaped += "&amp;";
                   else if (c == '<') escaped += "&lt;";
                   else escaped += c;
               }
               return escaped;
           }() +
           R"(</script>"></iframe>)";
}

struct Recorded {
    std::mutex mutex;
    std::vector<shell::InvokeRequest> calls;
    std::vector<std::map<std::string, std::string>> file_requests;

    void add(const shell::InvokeRequest& request) {
        std::lock_guard lock(mutex);
        calls.push_back(request);
    }
    std::size_t count(const std::string& command) {
        std::lock_guard lock(mutex);
        return std::size_t(std::count_if(calls.begin(), calls.end(),
                                         [&](const auto& call) { return call.command == command; }));
    }
};

GtkAppOptions standard_options(Recorded& recorded) {
    GtkAppOptions options;
    options.pages["/window.html"] = {"text/html; charset=utf-8", kWindowPage, context::production_policy()};
    options.pages["/app.js"] = {"text/javascript", kAppScript, ""};
    options.pages["/frames.html"] = {"text/html; charset=utf-8", frames_page(), ""};
    options.pages["/child.html"] = {"text/html; charset=utf-8", "<!doctype html><p>child</p>", ""};
    options.pages["/child2.html"] = {"text/html; charset=utf-8", "<!doctype html><p>second child</p>", ""};
    options.pages["/probe.html"] = {"text/html; charset=utf-8", probe_page(), ""};
    options.pages["/csp.html"] = {
        "text/html; charset=utf-8",
        "<!doctype html><script>document.title = 'inline ran';</script><script src=\"/mark.js\"></script>",
        context::production_policy()};
    options.pages["/mark.js"] = {"text/javascript", "window.externalRan = true;", ""};
    options.invoke = [&recorded](shell::Invoke& call) {
        recorded.add(call.request);
        if (call.request.command == "store_read") return call.responder.ok(Json{{"value", "hello from native"}}), true;
        if (call.request.command == "runtime_connection") return call.responder.ok(Json{{"connected", false}}), true;
        return false;
    };
    options.schemes["other"] = [](shell::AppHandle, std::string, shell::SchemeRequest, shell::SchemeResponder responder) {
        responder.respond({200, {{"content-type", "text/html; charset=utf-8"}}, shell::to_bytes(probe_page())});
    };
    options.schemes["wynd-file"] = [&recorded](shell::AppHandle, std::string, shell::SchemeRequest request,
                                               shell::SchemeResponder responder) {
        {
            std::lock_guard lock(recorded.mutex);
            recorded.file_requests.push_back(request.headers);
        }
        std::string origin = request.headers.contains("origin") ? request.headers["origin"] : "null";
        responder.respond({200,
                           {{"content-type", "text/plain"}, {"access-control-allow-origin", origin}},
                           shell::to_bytes("file body for " + request.url)});
    };
    return options;
}

class GtkDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
    }
};

TEST_F(GtkDesktopTest, OwnPageCallsCommandThroughBridgeAndShowsReply) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/window.html"));
        ASSERT_TRUE(app.wait_script("window", "return document.getElementById('reply').textContent !== 'waiting';"));
        auto text = app.eval("window", "return document.getElementById('reply').textContent;");
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, "reply: hello from native");
        {
            std::lock_guard lock(recorded.mutex);
            ASSERT_EQ(recorded.calls.size(), 1u);
            EXPECT_EQ(recorded.calls[0].window_label, "window");
            EXPECT_EQ(recorded.calls[0].webview_label, "window");
            EXPECT_EQ(recorded.calls[0].url, "wynd-page://localhost/window.html");
            EXPECT_EQ(*recorded.calls[0].json(), (Json{{"key", "greeting"}}));
        }
        // The window really painted the page: mostly the page's blue, with
        // the text's pixels on it.
        auto shot = app.snapshot("window");
        ASSERT_TRUE(shot) << shot.error();
        ASSERT_GT(shot->width, 100);
        std::size_t blue = 0;
        std::set<std::uint32_t> colours;
        for (auto pixel : shot->pixels) {
            colours.insert(pixel);
            if ((pixel & 0xffffff) == 0x2060c0) ++blue;
        }
        EXPECT_GT(blue, shot->pixels.size() / 2);
        EXPECT_GT(colours.size(), 2u);
    });
}

TEST_F(GtkDesktopTest, ForeignOriginInMainIsRefusedByGrantTable) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    LoopbackPage page(R"(<!doctype html><script>
window.results = {};
addEventListener('DOMContentLoaded', async () => {
  for (const command of ['store_read', 'runtime_connection']) {
    try { window.results[command] = 'ok ' + JSON.stringify(await window.__WYND_SHELL__.invoke(command)); }
    catch (error) { window.results[command] = 'error ' + error; }
  }
  window.done = true;
});
</script>)");
    app.run([&](GtkApp& app) {
        app.open("main", page.url());
        ASSERT_TRUE(app.wait_script("main", "return window.done === true;"));
        auto results = app.eval("main", "return window.results;");
        ASSERT_TRUE(results) << results.error();
        EXPECT_EQ((*results)["store_read"], "error Command store_read not allowed by ACL");
        // The same page may use what the remote interface is granted: the
        // frame check lets the page's own origin through.
        EXPECT_EQ((*results)["runtime_connection"], "ok {\"connected\":false}");
        EXPECT_EQ(recorded.count("store_read"), 0u);
        EXPECT_EQ(recorded.count("runtime_connection"), 1u);
    });
}

TEST_F(GtkDesktopTest, FramesInsideOwnPageAreRefusedEveryCommand) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/frames.html"));
        ASSERT_TRUE(app.wait_script("window", "return window.reports.length === 3;"));
        auto reports = app.eval("window", "return window.reports;");
        ASSERT_TRUE(reports) << reports.error();
        std::set<std::string> origins;
        for (const auto& report : *reports) {
            origins.insert(report["origin"].get<std::string>());
            EXPECT_EQ(report["shell"], "undefined") << report.dump();
            for (const auto& [command, result] : report["results"].items())
                EXPECT_EQ(result, "refused \"Command " + command + " not allowed by ACL\"") << report["origin"];
            EXPECT_EQ(report["results"].size(), 4u);
        }
        EXPECT_EQ(origins, (std::set<std::string>{"other://elsewhere", "null"}));
        EXPECT_EQ(recorded.count("store_read"), 0u);
        EXPECT_EQ(recorded.count("runtime_connection"), 0u);
    });
}

// A frame's native entry stands for the document it was given to: kept by
// another frame after that document went away, it is not lent the next
// document's origin, even a granted one; the frame's new entry works.
TEST_F(GtkDesktopTest, NativeEntryOfADocumentThatWentAwayIsRefused) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/frames.html"));
        ASSERT_TRUE(app.wait_script("window", "return document.getElementById('same').contentDocument?.readyState === 'complete';"));
        auto kept = app.eval("window", R"(
const frame = document.getElementById('same');
window.kept = frame.contentWindow.__WYND_NATIVE_INVOKE__;
await new Promise((resolve) => { frame.onload = resolve; frame.src = '/child2.html'; });
return typeof window.kept;)");
        ASSERT_TRUE(kept) << kept.error();
        ASSERT_EQ(*kept, "function");
        auto results = app.eval("window", R"(
const call = (native) => new Promise((resolve) =>
  native('store_read', '{}', '{}', (ok, reply) => resolve((ok ? 'ok ' : 'refused ') + reply)));
const fresh = document.getElementById('same').contentWindow.__WYND_NATIVE_INVOKE__;
return [await call(window.kept), await call(fresh)];)");
        ASSERT_TRUE(results) << results.error();
        EXPECT_EQ((*results)[0], "refused \"The document that made this call is gone.\"");
        EXPECT_EQ((*results)[1], "ok {\"value\":\"hello from native\"}");
        EXPECT_EQ(recorded.count("store_read"), 1u);
    });
}

TEST_F(GtkDesktopTest, InitScriptsRunInTopFrameOnly) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/frames.html"), true, {"window.__TEST_INIT__ = document.readyState;"});
        ASSERT_TRUE(app.wait_script("window", "return document.getElementById('same').contentDocument?.readyState === 'complete';"));
        auto seen = app.eval("window", R"(
const child = document.getElementById('same').contentWindow;
return { top: window.__TEST_INIT__ ?? null, shell: typeof window.__WYND_SHELL__,
         child: child.__TEST_INIT__ ?? null, childShell: typeof child.__WYND_SHELL__,
         childTransport: typeof child.__WYND_SHELL_TRANSPORT__ };)");
        ASSERT_TRUE(seen) << seen.error();
        // At document start, before the page's own scripts.
        EXPECT_EQ((*seen)["top"], "loading");
        EXPECT_EQ((*seen)["shell"], "object");
        EXPECT_EQ((*seen)["child"], nullptr);
        EXPECT_EQ((*seen)["childShell"], "undefined");
        EXPECT_EQ((*seen)["childTransport"], "undefined");
    });
}

TEST_F(GtkDesktopTest, PageCspHeaderIsEnforced) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/csp.html"));
        ASSERT_TRUE(app.wait_script("window", "return window.externalRan === true;"));
        auto title = app.eval("window", "return document.title;");
        ASSERT_TRUE(title) << title.error();
        EXPECT_NE(*title, "inline ran");
    });
}

TEST_F(GtkDesktopTest, FetchToWyndFileCarriesPageOriginAndIsServed) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/window.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/window.html")));
        auto body = app.eval("window", R"(
const response = await fetch('wynd-file://localhost/notes/today.txt');
return response.status + ' ' + await response.text();)");
        ASSERT_TRUE(body) << body.error();
        EXPECT_EQ(*body, "200 file body for wynd-file://localhost/notes/today.txt");
        std::lock_guard lock(recorded.mutex);
        ASSERT_EQ(recorded.file_requests.size(), 1u);
        EXPECT_EQ(recorded.file_requests[0]["origin"], "wynd-page://localhost");
    });
}

TEST_F(GtkDesktopTest, WindowManagerCloseGoesThroughRunEvents) {
    Recorded recorded;
    auto options = standard_options(recorded);
    // What the application does: the main window hides, others close.
    options.on_close = [](shell::AppHandle& app, const shell::CloseRequested& close, const std::string& label) {
        if (label != "window") return;
        close.prevent();
        if (auto window = app.get_webview_window(label)) (void)window->hide();
    };
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/window.html"));
        app.open("second", app.page_url("/child.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/window.html")));
        ASSERT_TRUE(app.on_main([&] { return *app.desktop().window_visible("window"); }));

        ASSERT_TRUE(app.send_window_manager_close("window"));
        ASSERT_TRUE(app.send_window_manager_close("second"));
        auto deadline = std::chrono::steady_clock::now() + patience;
        auto seen = [&](const std::string& text) {
            auto events = app.events();
            return std::find(events.begin(), events.end(), text) != events.end();
        };
        while (!(seen("close-requested window") && seen("destroyed second")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(seen("close-requested window"));
        EXPECT_TRUE(seen("close-requested second"));
        EXPECT_TRUE(seen("destroyed second"));
        EXPECT_FALSE(seen("destroyed window"));
        auto state = app.on_main([&] {
            return std::pair(app.desktop().has_window("window"), *app.desktop().window_visible("window"));
        });
        EXPECT_TRUE(state.first);
        EXPECT_FALSE(state.second);
    });
}

TEST_F(GtkDesktopTest, RawBytesAndChannelsTravelWithoutBase64) {
    Recorded recorded;
    auto options = standard_options(recorded);
    options.access_check = shell::AccessCheck([](const shell::InvokeRequest&) { return std::nullopt; });
    shell::AppHandle* handle = nullptr;
    options.invoke = [&handle](shell::Invoke& call) {
        if (call.request.command == "reverse") {
            auto bytes = std::get<shell::Bytes>(call.request.payload);
            std::reverse(bytes.begin(), bytes.end());
            call.responder.ok_bytes(std::move(bytes));
            return true;
        }
        if (call.request.command == "stream") {
            auto channel = handle->channel(call.request, call.request.json()->at("channel"));
            if (!channel) return call.responder.err(channel.error()), true;
            shell::Bytes all(256);
            for (int i = 0; i < 256; ++i) all[std::size_t(i)] = std::uint8_t(i);
            (void)channel->send_bytes(all);
            (void)channel->send(Json{{"done", true}});
            call.responder.ok(nullptr);
            return true;
        }
        return false;
    };
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    handle = &app.handle();
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/child.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/child.html")));
        auto reversed = app.eval("window", R"(
const reply = await window.__WYND_SHELL__.invoke('reverse', new Uint8Array([1, 2, 3, 250]));
return Array.from(new Uint8Array(reply));)");
        ASSERT_TRUE(reversed) << reversed.error();
        EXPECT_EQ(*reversed, (Json{250, 3, 2, 1}));
        auto streamed = app.eval("window", R"(
const channel = new window.__WYND_SHELL__.Channel();
const got = [];
const finished = new Promise((resolve) => {
  channel.onmessage = (message) => {
    if (message instanceof ArrayBuffer) got.push(new Uint8Array(message).reduce((a, b) => a + b, 0), message.byteLength);
    else { got.push(message); resolve(); }
  };
});
await window.__WYND_SHELL__.invoke('stream', { channel });
await finished;
return got;)");
        ASSERT_TRUE(streamed) << streamed.error();
        EXPECT_EQ(*streamed, (Json{255 * 128, 256, Json{{"done", true}}}));
    });
}

// A page's call that gives a key twice in its arguments reaches the
// commands with the repeat: those whose records refuse a repeated key name
// it; the same arguments without the repeat pass. The page's own transport
// writes its arguments with JSON.stringify, which never repeats a key, but
// any frame of the page's origin holds the native entry and can send text
// of its own; here a same-origin child frame does.
TEST_F(GtkDesktopTest, AKeyGivenTwiceIsRefusedByTheCommandsThatReadRecords) {
    RepeatedKeyFolders folders;
    wire_all_commands();
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.pages["/keys.html"] = {"text/html; charset=utf-8",
                                   R"(<!doctype html><iframe id="child" src="/child.html"></iframe>)", ""};
    options.pages["/child.html"] = {"text/html; charset=utf-8", "<!doctype html><p>child</p>", ""};
    options.invoke = commands(binding);
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    binding->bind(app.handle());
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/keys.html"));
        ASSERT_TRUE(app.wait_script(
            "window", "return document.getElementById('child').contentDocument?.readyState === 'complete';"));
        app.on_main([&] { ready_for_repeated_keys(app.handle()); });
        auto send = [&](const std::string& command, const std::string& args, const std::string& headers = "{}") {
            auto reply = app.eval("window", "const native = document.getElementById('child').contentWindow.__WYND_NATIVE_INVOKE__;\n"
                                            "return await new Promise((resolve) => native(" +
                                                Json(command).dump() + ", " + Json(headers).dump() + ", " +
                                                Json(args).dump() + ", (ok, reply) => resolve({ok, reply})));");
            if (!reply) return Json{{"unanswered", reply.error()}};
            auto body = Json::parse((*reply)["reply"].get<std::string>());
            return Json{{(*reply)["ok"].get<bool>() ? "ok" : "err", std::move(body)}};
        };
        for (const auto& c : folders.cases()) {
            SCOPED_TRACE(c.command);
            EXPECT_EQ(send(c.command, c.repeated), (Json{{"err", c.refusal}}));
            auto passed = send(c.command, c.plain);
            ASSERT_TRUE(passed.contains("ok")) << passed.dump();
            EXPECT_TRUE(has_members(passed["ok"], c.reply)) << passed.dump();
        }
        // A header named twice, in either letter case, is refused before
        // any command runs.
        for (const char* headers : {R"({"X-Trace":"a","X-Trace":"b"})", R"({"X-Trace":"a","x-trace":"b"})"})
            EXPECT_EQ(send("store_head", "{}", headers),
                      (Json{{"err", R"(The page sent the call header "x-trace" more than once.)"}}))
                << headers;
    });
}

TEST_F(GtkDesktopTest, AlertIsARealDialogAnsweredByItsButtons) {
    Recorded recorded;
    GtkApp app(standard_options(recorded));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        std::atomic<bool> answered = false;
        std::thread presser([&] {
            while (!answered) {
                bool up = app.on_main([&] { return app.desktop().alert_on_screen(); });
                if (up) {
                    app.on_main([&] { (void)app.desktop().answer_alert(1); });
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
        });
        auto answer = app.handle().alert({"Update ready", "Restart now?", {"Restart", "Later"}, true});
        answered = true;
        presser.join();
        EXPECT_EQ(answer, 1u);
    });
}

}  // namespace
}  // namespace wynd::testing
