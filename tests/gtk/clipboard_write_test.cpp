// Clipboard writes on the real desktop under Xvfb: copy_items, copy_text and
// write_transfer from the window's real page, read back by another X client
// (xclip) target by target; `replacing` after the page's own copy and after
// another client's; the change count against a Ctrl+C in the page during a
// held write and against our own late owner changes.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "exchange/native_attachments/references.hpp"
#include "exchange/native_attachments/support/pictures.hpp"
#include "exchange/transfer/transfer.hpp"
#include "gtk/support/gtk_app.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

const char* kClipboardPage = R"(<!doctype html><html><body>
<div id="hello">hello</div><div id="other">page text</div>
<script>
window.select = (id) => {
  const range = document.createRange();
  range.selectNodeContents(document.getElementById(id));
  getSelection().removeAllRanges();
  getSelection().addRange(range);
};
</script></body></html>)";

// What another client reads of the clipboard as `target`.
std::string clip_out(const std::string& target) {
    std::string command = "xclip -selection clipboard -t '" + target + "' -o 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

std::vector<std::string> targets() {
    std::vector<std::string> out;
    std::string text = clip_out("TARGETS");
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool offers(const std::string& target) {
    auto list = targets();
    return std::find(list.begin(), list.end(), target) != list.end();
}

std::string png_file() {
    const std::string pixels(2 * 2 * 4, '\x7f');
    std::string out;
    stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                           &out, 2, 2, 4, pixels.data(), 8);
    return out;
}

std::string jpeg_file() {
    const std::string pixels(4 * 4 * 3, '\x80');
    std::string out;
    stbi_write_jpg_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                           &out, 4, 4, 3, pixels.data(), 90);
    return out;
}

class GtkClipboardWrites : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        if (::system("command -v xclip >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xclip and xdotool are not installed (scripts/setup.sh installs them)";
        ::setenv("HOME", home.path().c_str(), 1);
        folder = std::filesystem::canonical(home.path());
        options.pages["/window.html"] = {"text/html; charset=utf-8", kClipboardPage, ""};
        binding = std::make_shared<AppBinding>();
        options.invoke = commands(binding);
        ASSERT_TRUE(dispatch::register_all_commands());
    }

    void start(GtkApp& app) {
        binding->bind(app.handle());
        app.handle().manage<native_attachments::References>();
        app.open("window", app.page_url("/window.html"));
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/window.html")));
    }

    json call(GtkApp& app, const std::string& command, const json& args) {
        auto reply = app.eval("window", "try { return {ok: await window.__WYND_SHELL__.invoke('" + command + "', " +
                                            args.dump() + ")}; } catch (e) { return {err: e}; }",
                              60s);
        return reply ? *reply : json("no reply: " + reply.error());
    }

    std::string url(const std::string& name) { return "file://" + (folder / name).string(); }

    TempDir home{"wynd-gtk-clip"};
    std::filesystem::path folder;
    GtkAppOptions options;
    std::shared_ptr<AppBinding> binding;
};

TEST_F(GtkClipboardWrites, OtherClientsReadEveryTargetOfTheCopies) {
    std::ofstream(folder / "a b.txt") << "a";
    std::ofstream(folder / "c.txt") << "c";
    std::ofstream(folder / "shot.png", std::ios::binary) << png_file();
    std::ofstream(folder / "photo.jpg", std::ios::binary) << jpeg_file();
    std::ofstream(folder / "logo.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
    std::ofstream(folder / "huge.png", std::ios::binary) << png_file();
    std::filesystem::resize_file(folder / "huge.png", 67'108'865);
    const std::string F = folder.string();
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        start(app);
        const json ok = {{"ok", nullptr}};
        ASSERT_EQ(call(app, "copy_items", {{"cwd", F}, {"relativePaths", {"a b.txt", "c.txt", "a b.txt"}},
                                           {"text", "T"}, {"html", "<b>T</b>"}}),
                  ok);
        EXPECT_TRUE(offers("UTF8_STRING") && offers("text/html") && offers("x-special/gnome-copied-files"));
        EXPECT_EQ(clip_out("text/uri-list"), url("a%20b.txt") + "\r\n" + url("c.txt") + "\r\n" + url("a%20b.txt") + "\r\n");
        EXPECT_EQ(clip_out("x-special/gnome-copied-files"),
                  "copy\n" + url("a%20b.txt") + "\n" + url("c.txt") + "\n" + url("a%20b.txt"));
        EXPECT_EQ(clip_out("UTF8_STRING"), "T");
        EXPECT_EQ(clip_out("text/html"), "<b>T</b>");

        ASSERT_EQ(call(app, "copy_item", {{"cwd", F}, {"relativePath", "c.txt"}}), ok);
        EXPECT_EQ(clip_out("text/uri-list"), url("c.txt") + "\r\n");
        EXPECT_EQ(clip_out("x-special/gnome-copied-files"), "copy\n" + url("c.txt"));
        EXPECT_EQ(clip_out("UTF8_STRING"), (folder / "c.txt").string());

        ASSERT_EQ(call(app, "copy_text", {{"text", "hello there"}}), ok);
        EXPECT_EQ(clip_out("UTF8_STRING"), "hello there");
        EXPECT_FALSE(offers("text/uri-list"));

        ASSERT_EQ(call(app, "write_transfer",
                       {{"channel", "clipboard"},
                        {"items", {{{"url", "HTTP://H"}, {"title", "Aitch"}, {"text", "t"}}, {{"file", {{"cwd", F}, {"relativePath", "c.txt"}}}}}}}),
                  ok);
        EXPECT_EQ(clip_out("_NETSCAPE_URL"), "http://h/\nAitch");
        EXPECT_EQ(clip_out("text/uri-list"), "http://h/\r\n" + url("c.txt") + "\r\n");
        EXPECT_EQ(clip_out("x-special/gnome-copied-files"), "copy\n" + url("c.txt"));
        EXPECT_EQ(clip_out("UTF8_STRING"), "t");

        auto bitmap = [&](const char* name) {
            EXPECT_EQ(call(app, "write_transfer",
                           {{"channel", "clipboard"},
                            {"items", {{{"file", {{"cwd", F}, {"relativePath", name}}}, {"bitmap", true}}}}}),
                      ok)
                << name;
            return offers("image/png") ? std::optional<std::string>(clip_out("image/png")) : std::nullopt;
        };
        EXPECT_EQ(bitmap("shot.png"), png_file());
        auto converted = bitmap("photo.jpg");
        ASSERT_TRUE(converted);
        auto decoded = read_png(*converted);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 4u);
        EXPECT_FALSE(bitmap("logo.svg"));
        EXPECT_FALSE(bitmap("huge.png"));
        EXPECT_EQ(clip_out("text/uri-list"), url("huge.png") + "\r\n");
    });
}

// Ctrl+C reaches the page through the keyboard focus: this test runs alone.
TEST_F(GtkClipboardWrites, PageCopiesWinAndOurOwnLateOwnerChangesDoNotCountFocus) {
    std::ofstream(folder / "c.txt") << "c";
    const std::string F = folder.string();
    GtkApp app(options);
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        start(app);
        const json ok = {{"ok", nullptr}};
        const auto window = std::to_string(app.on_main([&] { return app.desktop().x11_window("window"); }));
        auto page_copy = [&](const char* id) {
            const auto before = *app.handle().facilities().pasteboard.change_count();
            ASSERT_TRUE(app.eval("window", std::string("select('") + id + "'); return true;"));
            ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key ctrl+c").c_str()), 0);
            // The page's copy is an owner change the count sees.
            const auto by = std::chrono::steady_clock::now() + patience;
            auto& pasteboard = app.handle().facilities().pasteboard;
            while (*pasteboard.change_count() == before && std::chrono::steady_clock::now() < by)
                std::this_thread::sleep_for(10ms);
            ASSERT_NE(*app.handle().facilities().pasteboard.change_count(), before);
        };
        const json replace = {{"cwd", F}, {"relativePaths", {"c.txt"}}, {"replacing", "hello"}};

        page_copy("hello");
        EXPECT_EQ(clip_out("UTF8_STRING"), "hello");
        EXPECT_TRUE(offers("org.webkitgtk.WebKit.custom-pasteboard-data"));
        ASSERT_EQ(call(app, "copy_items", replace), ok);
        EXPECT_EQ(clip_out("text/uri-list"), url("c.txt") + "\r\n") << "the page's own copy is replaced";

        {
            int in[2];
            ASSERT_EQ(::pipe(in), 0);
            const pid_t xclip = ::fork();
            if (xclip == 0) {
                ::dup2(in[0], 0);
                ::close(in[0]);
                ::close(in[1]);
                ::execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", nullptr);
                ::_exit(127);
            }
            ::close(in[0]);
            ASSERT_EQ(::write(in[1], "hello", 5), 5);
            ::close(in[1]);
            const auto by = std::chrono::steady_clock::now() + patience;
            while (clip_out("UTF8_STRING") != "hello" && std::chrono::steady_clock::now() < by)
                std::this_thread::sleep_for(20ms);
            EXPECT_EQ(call(app, "copy_items", replace), ok);
            EXPECT_EQ(clip_out("UTF8_STRING"), "hello") << "another client's copy stays";
            EXPECT_FALSE(offers("text/uri-list"));
            ::kill(xclip, SIGTERM);
            ::waitpid(xclip, nullptr, 0);
        }

        // A Ctrl+C in the page while a write is held between its count and
        // its write wins: nothing is written, the reply is still null.
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, released = false;
        transfer::set_preparation_hold([&] {
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        auto write = std::async(std::launch::async, [&] {
            return call(app, "write_transfer", {{"channel", "clipboard"}, {"items", {{{"text", "ours"}}}}});
        });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return held; }));
        }
        page_copy("other");
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        EXPECT_EQ(write.get(), ok);
        transfer::set_preparation_hold(nullptr);
        EXPECT_EQ(clip_out("UTF8_STRING"), "page text");

        // A write 1 ms after our previous one replied is written: that
        // one's late owner change is not another client's copy.
        ASSERT_EQ(call(app, "write_transfer", {{"channel", "clipboard"}, {"items", {{{"text", "first"}}}}}), ok);
        std::this_thread::sleep_for(1ms);
        ASSERT_EQ(call(app, "write_transfer", {{"channel", "clipboard"}, {"items", {{{"text", "second"}}}}}), ok);
        EXPECT_EQ(clip_out("UTF8_STRING"), "second");
    });
}

}  // namespace
}  // namespace wynd::testing
