// The headless desktop's control socket, driven over a real Unix socket
// while the application runs its loop on the test's main thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <variant>

#include "base/json.hpp"
#include "common/repeated_keys.hpp"
#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using shell::Json;

// A client connection speaking JSON lines.
class Client {
public:
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }

    // Sends raw text (one or more lines) and reads one answer line.
    Json ask_raw(const std::string& text) {
        [[maybe_unused]] auto sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        std::string line;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') line += c;
        auto parsed = base::json::parse_value(line);
        EXPECT_TRUE(parsed) << line;
        return parsed ? *parsed : Json();
    }
    Json ask(const Json& request) { return ask_raw(request.dump() + "\n"); }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class ControlSocketTest : public testing::AppFixture {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("wynd-control-" + std::to_string(::getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "control.sock").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Starts an app with a `ping` command that echoes its arguments and a
    // `confirm` command that shows an alert.
    void start_app(shell::SetupHook setup = {}) {
        shell::Builder builder;
        builder.invoke_handler([](shell::Invoke& call) {
            if (call.request.command == "ping") {
                call.responder.ok(Json{{"pong", *call.request.json()}, {"url", call.request.url}});
            } else if (call.request.command == "refuse") {
                call.responder.err_record(Json{{"kind", "denied"}, {"message", "No."}});
            } else {
                return false;
            }
            return true;
        });
        builder.setup(setup ? std::move(setup) : [](shell::AppHandle& app) -> Status {
            for (const char* label : {"window", "overlay"}) {
                shell::WindowConfig config;
                config.label = label;
                config.url = app.page_url(std::string("/") + label + ".html");
                config.visible = std::string_view(label) == "window";
                if (auto made = app.create_window(config); !made) return std::unexpected(made.error());
            }
            return base::ok();
        });
        start(std::move(builder), {path});
    }

    // Runs the loop; `user` acts over the socket on a thread of its own once
    // the loop is ready, that is once setup has made the windows.
    int run_with_user(const std::function<void()>& user) {
        std::thread acting;
        int code = app->run([&](shell::AppHandle&, const shell::RunEvent& event) {
            if (std::holds_alternative<shell::Ready>(event) && !acting.joinable()) acting = std::thread(user);
        });
        if (acting.joinable()) acting.join();
        return code;
    }

    std::filesystem::path folder;
    std::string path;
};

TEST_F(ControlSocketTest, EachOperationActsOnTheRunningDesktop) {
    start_app();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::vector<std::pair<Json, Json>> exchanges;
    auto user = [&] {
        Client client(path);
        ASSERT_TRUE(client.connected());
        auto ask = [&](Json request) {
            auto reply = client.ask(request);
            exchanges.emplace_back(request, reply);
            return reply;
        };
        EXPECT_EQ(ask({{"op", "invoke"}, {"window", "window"}, {"url", "wynd-page://localhost/window.html"},
                       {"command", "ping"}, {"args", {{"n", 1}}}}),
                  (Json{{"ok", {{"pong", {{"n", 1}}}, {"url", "wynd-page://localhost/window.html"}}}}));
        EXPECT_EQ(ask({{"op", "invoke"}, {"window", "window"}, {"command", "refuse"}}),
                  (Json{{"err", {{"kind", "denied"}, {"message", "No."}}}}));
        EXPECT_EQ(ask({{"op", "invoke"}, {"window", "window"}, {"command", "nope"}}),
                  (Json{{"err", "Command nope not found"}}));
        EXPECT_EQ(ask({{"op", "invoke"}, {"window", "ghost"}, {"command", "ping"}}),
                  (Json{{"err", "The window ghost does not exist."}}));

        auto windows = ask({{"op", "windows"}});
        ASSERT_EQ(windows["ok"].size(), 2u);
        EXPECT_EQ(windows["ok"][0]["label"], "window");
        EXPECT_EQ(windows["ok"][0]["url"], "wynd-page://localhost/window.html");
        EXPECT_EQ(windows["ok"][0]["visible"], true);
        EXPECT_EQ(windows["ok"][0]["focused"], true);
        EXPECT_EQ(windows["ok"][1]["label"], "overlay");
        EXPECT_EQ(windows["ok"][1]["visible"], false);

        EXPECT_EQ(ask({{"op", "invoke"}, {"window", "window"}, {"command", std::string(shell::EVENT_LISTEN_COMMAND)},
                       {"args", {{"event", "wynd://link"}, {"handler", 1}}}})["ok"],
                  1);
        (void)ask({{"op", "evals"}, {"window", "window"}});
        handle().emit("wynd://link", Json{{"url", "wynd://x"}});
        ASSERT_TRUE(handle().get_webview_window("window")->eval("document.title"));
        EXPECT_EQ(ask({{"op", "evals"}, {"window", "window"}}),
                  (Json{{"ok",
                         {{{"event", "wynd://link"}, {"payload", {{"url", "wynd://x"}}}}, {{"script", "document.title"}}}}}));
        EXPECT_EQ(ask({{"op", "evals"}, {"window", "window"}}), (Json{{"ok", Json::array()}}));

        EXPECT_EQ(ask({{"op", "close"}, {"window", "overlay"}}), (Json{{"ok", nullptr}}));
        EXPECT_EQ(ask({{"op", "windows"}})["ok"].size(), 1u);
        EXPECT_EQ(ask({{"op", "close"}, {"window", "overlay"}}), (Json{{"err", "The window overlay does not exist."}}));
        EXPECT_EQ(ask({{"op", "alert"}, {"button", 0}}), (Json{{"err", "No alert is on screen."}}));
        EXPECT_EQ(ask({{"op", "quit"}}), (Json{{"ok", nullptr}}));
    };
    EXPECT_EQ(run_with_user(user), 0);
    EXPECT_FALSE(exchanges.empty());
}

TEST_F(ControlSocketTest, AMalformedLineIsAnsweredAndTheConnectionStaysUsable) {
    start_app();
    auto user = [&] {
        Client client(path);
        ASSERT_TRUE(client.connected());
        for (const char* bad : {"not json\n", "[1,2]\n", "{\"op\":7}\n", "{\"op\":\"fly\"}\n",
                                "{\"op\":\"windows\"} trailing\n", "{\"op\":\"evals\"}\n", "\n"}) {
            auto reply = client.ask_raw(bad);
            EXPECT_TRUE(reply.contains("err")) << bad << " -> " << reply.dump();
            EXPECT_TRUE(reply["err"].is_string()) << bad;
        }
        // CR LF endings are fine, and the connection still works.
        auto reply = client.ask_raw("{\"op\":\"invoke\",\"window\":\"window\",\"command\":\"ping\",\"args\":[]}\r\n");
        EXPECT_EQ(reply["ok"]["pong"], Json::array());
        (void)client.ask({{"op", "quit"}});
    };
    EXPECT_EQ(run_with_user(user), 0);
}

TEST_F(ControlSocketTest, TheSocketServesWhileSetupWaitsOnAnAlert) {
    shell::AlertAnswer chosen = 99;
    start_app([&](shell::AppHandle& app) -> Status {
        shell::WindowConfig config;
        config.label = "window";
        config.url = app.page_url("/window.html");
        if (auto made = app.create_window(config); !made) return std::unexpected(made.error());
        chosen = app.alert({"Quit Wynd Beta to open Wynd?", "Only one release version of Wynd can run at a time.",
                            {"Quit & Reopen", "Cancel"}, true});
        return base::ok();
    });
    std::thread user([&] {
        Client client(path);
        ASSERT_TRUE(client.connected());
        Json alert;
        for (int i = 0; i < 2000 && (alert = client.ask({{"op", "alerts"}})["ok"]).is_null(); ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(alert["buttons"], (Json{"Quit & Reopen", "Cancel"}));
        EXPECT_EQ(client.ask({{"op", "invoke"}, {"window", "window"}, {"command", "ping"}})["ok"]["pong"],
                  Json::object());
        EXPECT_EQ(client.ask({{"op", "alert"}, {"button", 1}}), (Json{{"ok", nullptr}}));
        (void)client.ask({{"op", "quit"}});
    });
    EXPECT_EQ(app->run(), 0);
    user.join();
    EXPECT_EQ(chosen, 1u);
}

// A page's call that gives a key twice in its arguments reaches the
// commands with the repeat: those whose records refuse a repeated key name
// it; the same arguments without the repeat pass. The arguments go over the
// socket as the page wrote them.
TEST_F(ControlSocketTest, AKeyGivenTwiceIsRefusedByName) {
    testing::RepeatedKeyFolders folders;
    testing::wire_all_commands();
    auto binding = std::make_shared<AppBinding>();
    auto builder = testing::desktop_builder(binding);
    builder.setup([](shell::AppHandle& app) -> Status {
        shell::WindowConfig config;
        config.label = "window";
        config.url = app.page_url("/window.html");
        if (auto made = app.create_window(config); !made) return std::unexpected(made.error());
        testing::ready_for_repeated_keys(app);
        return base::ok();
    });
    start(std::move(builder), {path});
    binding->bind(handle());
    auto user = [&] {
        Client client(path);
        if (!client.connected()) {
            ADD_FAILURE() << "no connection to " << path;
            return desktop->request_quit();
        }
        auto invoke = [&](const std::string& command, const std::string& args) {
            return client.ask_raw(R"({"op":"invoke","window":"window","command":)" + Json(command).dump() +
                                  R"(,"args":)" + args + "}\n");
        };
        for (const auto& c : folders.cases()) {
            SCOPED_TRACE(c.command);
            EXPECT_EQ(invoke(c.command, c.repeated), (Json{{"err", c.refusal}}));
            auto passed = invoke(c.command, c.plain);
            EXPECT_TRUE(passed.contains("ok") && testing::has_members(passed["ok"], c.reply)) << passed.dump();
        }
        // A header named twice, in either letter case, is refused before
        // any command runs.
        for (const char* headers : {R"({"X-Trace":"a","X-Trace":"b"})", R"({"X-Trace":"a","x-trace":"b"})"})
            EXPECT_EQ(client.ask_raw(std::string(R"({"op":"invoke","window":"window","command":"store_head","headers":)") +
                                     headers + "}\n"),
                      (Json{{"err", R"(The page sent the call header "x-trace" more than once.)"}}))
                << headers;
        (void)client.ask({{"op", "quit"}});
    };
    EXPECT_EQ(run_with_user(user), 0);
}

TEST_F(ControlSocketTest, AStaleSocketIsReplacedAndOtherFilesAreLeftAlone) {
    {
        // A socket file left behind by a process that ended.
        int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    {
        headless::HeadlessDesktop desktop({path});
        EXPECT_EQ(desktop.control_socket_path(), path);
        EXPECT_TRUE(Client(path).connected());
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // removed when the desktop goes

    std::ofstream(path) << "precious";
    ::testing::internal::CaptureStderr();
    {
        headless::HeadlessDesktop desktop({path});
        EXPECT_EQ(desktop.control_socket_path(), "");
    }
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a socket"), std::string::npos);
    std::ifstream kept(path);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "precious");
}

}  // namespace
}  // namespace wynd
