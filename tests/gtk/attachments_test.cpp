// Attachments on the real desktop under Xvfb: the X11 clipboard read through
// clipboard_attachments from an own page (xclip owns the clipboard), and the
// file choosers and the message dialog driven by the keyboard (xdotool).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "context/access_check.hpp"
#include "exchange/native_attachments/references.hpp"
#include "exchange/native_attachments/support/pictures.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/xdnd_source.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

const char* kPage = "<!doctype html><html><body>attachments</body></html>";

// Runs a program with `input` on its standard input; with `keep`, it goes on
// running (xclip serves the clipboard until another owner takes it) and is
// ended by pid when the test is done.
class Program {
public:
    Program(std::vector<std::string> argv, const std::string& input) {
        int in[2];
        if (::pipe(in) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        std::size_t at = 0;
        while (at < input.size()) {
            auto n = ::write(in[1], input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(in[1]);
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// The targets the clipboard's owner offers, one a line, between newlines.
std::string offered_targets() {
    FILE* pipe = ::popen("xclip -selection clipboard -t TARGETS -o 2>/dev/null", "r");
    if (!pipe) return {};
    std::string out = "\n";
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    if (!out.ends_with('\n')) out += '\n';
    return out;
}

class GtkAttachments : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        if (::system("command -v xclip >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xclip and xdotool are not installed (scripts/setup.sh installs them)";
        ::setenv("HOME", home.path().c_str(), 1);
        std::filesystem::create_directories(home / "Downloads");
        options.pages["/page.html"] = {"text/html; charset=utf-8", kPage, ""};
        binding = std::make_shared<AppBinding>();
        options.invoke = commands(binding);
        ASSERT_TRUE(dispatch::register_all_commands());
    }

    void start(GtkApp& app) {
        binding->bind(app.handle());
        app.handle().manage<native_attachments::References>();
    }

    Result<json> call(GtkApp& app, const std::string& command, const json& args) {
        return app.eval("window", "try { return {ok: await window.__WYND_SHELL__.invoke('" + command + "', " +
                                      args.dump() + ")}; } catch (e) { return {err: e}; }", 60s);
    }

    TempDir home{"wynd-gtk-home"};
    GtkAppOptions options;
    std::shared_ptr<AppBinding> binding;
};

TEST_F(GtkAttachments, TheClipboardBecomesReferencesForAnOwnPage) {
    TempDir files;
    const std::string a = (files / "one.pdf").string(), b = (files / "two words.txt").string();
    std::ofstream(a) << "1";
    std::ofstream(b) << "22";
    const std::string pixels = std::string("\x10\x20\x30\xFF\x40\x50\x60\xFF", 8);
    const std::string tiff = tiff_of(2, 1, pixels);
    const std::string png = png_claiming(3, 3) + "held byte for byte";
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
    start(app);
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/page.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/page.html")));
        // xclip serves `data` as `type` once it owns the clipboard: until
        // another client sees the type offered, the old contents would show.
        auto clip = [&](const std::string& type, const std::string& data) {
            auto owner = std::make_unique<Program>(
                std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i"}, data);
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (offered_targets().find("\n" + type + "\n") == std::string::npos) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "xclip never offered " << type;
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            return owner;
        };
        auto held = [&](const json& reference) -> std::string {
            auto taken = app.handle().state<native_attachments::References>().take(
                "window", reference.get<std::string>(), base::default_clock().now());
            if (!taken) return "";
            if (auto* data = std::get_if<native_attachments::PastedData>(&*taken)) return data->bytes;
            return std::get<native_attachments::FileSource>(*taken).path;
        };
        auto attachments = [&]() -> json {
            auto reply = call(app, "clipboard_attachments", json{{"stem", "Shot"}});
            EXPECT_TRUE(reply) << reply.error();
            return reply ? (*reply).value("ok", json("no reply: " + reply->dump())) : json();
        };

        {
            auto owner = clip("image/png", png);
            auto list = attachments();
            ASSERT_EQ(list.size(), 1u) << list.dump();
            EXPECT_EQ(list[0]["name"], "Shot.png");
            EXPECT_EQ(list[0]["size"], png.size());
            EXPECT_TRUE(held(list[0]["reference"]) == png) << "the PNG equals the input";
        }
        {
            auto owner = clip("image/tiff", tiff);
            auto list = attachments();
            ASSERT_EQ(list.size(), 1u) << list.dump();
            EXPECT_EQ(list[0]["type"], "image/png");
            auto decoded = read_png(held(list[0]["reference"]));
            ASSERT_TRUE(decoded);
            EXPECT_TRUE(decoded->rgba == pixels) << "the TIFF's pixels";
        }
        {
            auto owner = clip("text/uri-list", file_uri(a) + "\r\n" + file_uri(b) + "\r\n");
            auto list = attachments();
            ASSERT_EQ(list.size(), 2u) << list.dump();
            EXPECT_EQ(list[0]["name"], "one.pdf");
            EXPECT_EQ(list[1]["name"], "two words.txt");
            EXPECT_EQ(list[1]["size"], 2);
            EXPECT_EQ(held(list[1]["reference"]), b);
        }
        {
            auto owner = clip("UTF8_STRING", "only text");
            EXPECT_EQ(attachments(), json::array());
        }
    });
}

// A page's call waiting for a dialog, on a thread of its own. Should the
// test stop early, the dialog is dismissed with Escape before the thread is
// joined, so nothing is left waiting.
class Pending {
public:
    Pending(std::string title, std::function<Result<json>()> call)
        : title_(std::move(title)), thread_([this, call = std::move(call)] { result_.set_value(call()); }) {}
    ~Pending() {
        if (!thread_.joinable()) return;
        if (future_.wait_for(0s) != std::future_status::ready)
            Program(std::vector<std::string>{"sh", "-c", "xdotool search --name '" + title_ + "' key Escape"}, "").wait();
        thread_.join();
    }
    Result<json> get() {
        auto value = future_.get();
        thread_.join();
        return value;
    }

private:
    std::string title_;
    std::promise<Result<json>> result_;
    std::future<Result<json>> future_ = result_.get_future();
    std::thread thread_;
};

// The keyboard goes to the focused window: this test runs alone.
TEST_F(GtkAttachments, TheFileChoosersAndTheErrorAlertAnswerTheirPagesWithKeyboardFocus) {
    TempDir picked;
    std::ofstream(picked / "a.txt") << "a";
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
    start(app);
    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/page.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/page.html")));
        auto type_keys = [](const std::string& keys) {
            Program(std::vector<std::string>{"sh", "-c", keys}, "").wait();
        };
        auto wait_dialog = [&](const std::string& title) {
            for (int i = 0; i < 200; ++i) {
                auto titles = app.on_main([&] { return app.desktop().dialog_titles(); });
                if (std::find(titles.begin(), titles.end(), title) != titles.end()) return true;
                std::this_thread::sleep_for(50ms);
            }
            return false;
        };

        // The save panel: Downloads first, the proposed name replaced by
        // "diagnostics", the answer given its archive extension.
        Pending saving("Export log", [&] { return call(app, "save_export_path", json{{"fileName", "app-logs.tar.gz"}}); });
        ASSERT_TRUE(wait_dialog("Export log"));
        type_keys("xdotool search --name 'Export log' windowactivate --sync; sleep 0.3; "
                  "xdotool key ctrl+a; xdotool type diagnostics; xdotool key Return");
        auto path = saving.get();
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ((*path).value("ok", json()), (home / "Downloads" / "diagnostics.tar.gz").string()) << path->dump();

        // The file picker: a typed path, confirmed.
        Pending choosing("Attach files", [&] { return call(app, "pick_attachments", json::object()); });
        ASSERT_TRUE(wait_dialog("Attach files"));
        type_keys("xdotool search --name 'Attach files' windowactivate --sync; sleep 0.3; xdotool key ctrl+l; "
                  "xdotool type '" + (picked / "a.txt").string() + "'; sleep 0.3; xdotool key Return");
        auto list = choosing.get();
        ASSERT_TRUE(list) << list.error();
        ASSERT_EQ((*list)["ok"].size(), 1u) << list->dump();
        EXPECT_EQ((*list)["ok"][0]["name"], "a.txt");

        // The folder picker, cancelled.
        Pending choosing_folder("Choose Wynd folder", [&] { return call(app, "pick_folder", json::object()); });
        ASSERT_TRUE(wait_dialog("Choose Wynd folder"));
        type_keys("xdotool search --name 'Choose Wynd folder' windowactivate --sync; sleep 0.3; xdotool key Escape");
        auto none = choosing_folder.get();
        ASSERT_TRUE(none) << none.error();
        EXPECT_EQ(*none, (json{{"ok", nullptr}}));

        // The error alert: its title is the window's, OK dismisses it.
        Pending alerting("Export failed",
                         [&] { return call(app, "show_error", json{{"title", "Export failed"}, {"message", "Disk full."}}); });
        ASSERT_TRUE(wait_dialog("Export failed"));
        type_keys("xdotool search --name 'Export failed' windowactivate --sync; sleep 0.3; xdotool key Return");
        auto dismissed = alerting.get();
        ASSERT_TRUE(dismissed) << dismissed.error();
        EXPECT_EQ(*dismissed, (json{{"ok", nullptr}}));
    });
}

}  // namespace
}  // namespace wynd::testing
