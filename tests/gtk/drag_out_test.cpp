// Drag-out on the real desktop under Xvfb: the left button held through the
// X server's test extension (xdotool), start_drag called from the window's
// page, and the drag ended over a GTK drop target of the test, over nothing,
// or by Escape; the page hears whether the drop was taken.

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "exchange/native_attachments/references.hpp"
#include "exchange/transfer/drag.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/xds_target.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"

// Last: X11's macros would break the headers above.
#include <gdk/gdkx.h>

#include "gtk/support/x_toplevels.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

const char* kPage = "<!doctype html><html><body style='margin:0;height:100vh'>drag</body></html>";

int xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()); }

// A drop target of the test: a window taking text/uri-list by copying.
struct DropTarget {
    GtkWidget* window = nullptr;
    std::mutex mutex;
    std::vector<std::string> received;

    static void got(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                    gpointer user) {
        auto* self = static_cast<DropTarget*>(user);
        const gint length = gtk_selection_data_get_length(data);
        {
            std::lock_guard lock(self->mutex);
            if (length >= 0)
                self->received.emplace_back(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                            static_cast<std::size_t>(length));
        }
        gtk_drag_finish(context, length >= 0, FALSE, time);
    }

    void create() {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "Drop target");
        gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
        gtk_window_move(GTK_WINDOW(window), 700, 100);
        GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &entry, 1, GDK_ACTION_COPY);
        g_signal_connect(window, "drag-data-received", G_CALLBACK(got), this);
        gtk_widget_show_all(window);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(received, {});
    }
};

TEST(GtkDragOut, TheHeldButtonDragsItemsAndThePageHearsWhetherTheyWereTaken) {
    WYND_SKIP_WITHOUT_DISPLAY();
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    PointerKept pointer(x);  // the drags move the pointer: put it back for the tests after this one
    TempDir home("wynd-gtk-drag");
    ::setenv("HOME", home.path().c_str(), 1);
    const auto folder = std::filesystem::canonical(home.path());
    std::ofstream(folder / "notes.txt") << "n";
    GtkAppOptions options;
    options.pages["/window.html"] = {"text/html; charset=utf-8", kPage, ""};
    auto binding = std::make_shared<AppBinding>();
    options.invoke = commands(binding);
    ASSERT_TRUE(dispatch::register_all_commands());
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
    DropTarget target;
    app.run([&](GtkApp& app) {
        binding->bind(app.handle());
        app.handle().manage<native_attachments::References>();
        app.open("window", app.page_url("/window.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/window.html")));
        app.on_main([&] { target.create(); });
        std::this_thread::sleep_for(300ms);
        const auto window = std::to_string(app.on_main([&] { return app.desktop().x11_window("window"); }));
        const auto drop = std::to_string(app.on_main([&] { return static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(target.window))); }));
        struct Release {
            ~Release() { (void)xdotool("mouseup 1"); }
        } release;

        const json args = {{"items", {{{"file", {{"cwd", folder.string()}, {"relativePath", "notes.txt"}}}}}},
                           {"preview", {{"width", 64}, {"height", 64}}}};
        auto drag = [&](const std::function<void()>& end, const json& args) -> json {
            EXPECT_EQ(xdotool("mousemove --window " + window + " 40 40"), 0);
            EXPECT_EQ(xdotool("mousedown 1"), 0);
            auto reply = std::async(std::launch::async, [&] {
                return app.eval("window", "try { return {ok: await window.__WYND_SHELL__.invoke('start_drag', " +
                                              args.dump() + ")}; } catch (e) { return {err: e}; }",
                                60s);
            });
            const auto by = std::chrono::steady_clock::now() + patience;
            while (!app.on_main([] { return transfer::drag::running(); }) && std::chrono::steady_clock::now() < by &&
                   reply.wait_for(0s) != std::future_status::ready)
                std::this_thread::sleep_for(20ms);
            end();
            auto answer = reply.get();
            return answer ? *answer : json(answer.error());
        };
        auto drag_file = [&](const std::function<void()>& end) { return drag(end, args); };
        // The reply's two flags, whatever the order the page's object kept.
        auto outcome = [](const json& reply) -> std::string {
            if (!reply.contains("ok")) return reply.dump();
            return std::string(reply["ok"].value("started", false) ? "started" : "not started") + ", " +
                   (reply["ok"].value("taken", false) ? "taken" : "not taken");
        };

        // Released before the page asks: nothing starts.
        auto released = app.eval("window", "try { return {ok: await window.__WYND_SHELL__.invoke('start_drag', " +
                                               args.dump() + ")}; } catch (e) { return {err: e}; }");
        ASSERT_TRUE(released);
        EXPECT_EQ(outcome(*released), "not started, not taken");

        EXPECT_EQ(outcome(drag_file([&] {
                      (void)xdotool("mousemove --window " + window + " 60 60");
                      std::this_thread::sleep_for(100ms);
                      (void)xdotool("mousemove --window " + drop + " 80 80");
                      std::this_thread::sleep_for(200ms);
                      (void)xdotool("mousemove --window " + drop + " 90 90");
                      std::this_thread::sleep_for(200ms);
                      (void)xdotool("mouseup 1");
                  })),
                  "started, taken");
        EXPECT_EQ(target.take(), std::vector<std::string>{"file://" + (folder / "notes.txt").string() + "\r\n"});

        EXPECT_EQ(outcome(drag_file([&] {
                      (void)xdotool("mousemove --window " + drop + " 80 80");
                      std::this_thread::sleep_for(200ms);
                      (void)xdotool("key Escape");
                      std::this_thread::sleep_for(200ms);
                      (void)xdotool("mouseup 1");
                  })),
                  "started, not taken");

        EXPECT_EQ(outcome(drag_file([&] {
                      (void)xdotool("mousemove 1200 1000");
                      std::this_thread::sleep_for(200ms);
                      (void)xdotool("mousemove 1210 1005");
                      std::this_thread::sleep_for(200ms);
                      (void)xdotool("mouseup 1");
                  })),
                  "started, not taken");
        EXPECT_TRUE(target.take().empty());

        // A FIFO named like a picture, which no one writes to, with and
        // without its picture asked for: neither the preparation nor the
        // preview on the main thread waits on it, and the drag shows its
        // icon.
        ASSERT_EQ(::mkfifo((folder / "picture.png").c_str(), 0600), 0);
        for (const bool bitmap : {true, false}) {
            SCOPED_TRACE(bitmap ? "with its picture" : "without its picture");
            const json fifo = {
                {"items", {{{"file", {{"cwd", folder.string()}, {"relativePath", "picture.png"}}}, {"bitmap", bitmap}}}},
                {"preview", {{"width", 64}, {"height", 64}}}};
            EXPECT_EQ(outcome(drag(
                          [&] {
                              (void)xdotool("mousemove 1200 1000");
                              std::this_thread::sleep_for(200ms);
                              (void)xdotool("mousemove 1210 1005");
                              std::this_thread::sleep_for(200ms);
                              (void)xdotool("mouseup 1");
                          },
                          fifo)),
                      "started, not taken");
        }
        app.on_main([&] { gtk_widget_destroy(target.window); });

        // A text promise dropped on a folder that saves by XDS.
        XdsTarget xds(folder.string());
        ASSERT_NE(xds.window(), 0u);
        const std::string saver = std::to_string(xds.window());
        const std::string text = "Meeting notes\nagenda: one";
        EXPECT_EQ(outcome(drag(
                      [&] {
                          (void)xdotool("mousemove --window " + saver + " 80 80");
                          std::this_thread::sleep_for(200ms);
                          (void)xdotool("mousemove --window " + saver + " 90 90");
                          std::this_thread::sleep_for(200ms);
                          (void)xdotool("mouseup 1");
                      },
                      json{{"items", {{{"text", text}}}}, {"preview", {{"width", 64}, {"height", 64}}}})),
                  "started, taken");
        EXPECT_EQ(xds.answer(), "S");
        std::ifstream saved(folder / "Meeting notes.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), text);
    });
}

}  // namespace
}  // namespace wynd::testing
