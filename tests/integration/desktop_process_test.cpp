// The whole desktop process, started from the bundle without a display and
// driven through its headless control socket the way a person without a
// screen (or a test) drives it.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wynd/build_settings.hpp>

#include "common/child_process.hpp"
#include "common/line_socket.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class DesktopProcess : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) {
            std::filesystem::create_directories(dir_ / sub);
        }
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    // Starts wynd-desktop headless with its own home, XDG folders and
    // control socket, and connects to the socket (unless `connect` is false).
    void start(bool connect = true) {
        Environment env = Environment::current();
        env.set("WYND_PLATFORM", "headless")
            .set("WYND_HEADLESS_CONTROL", socket_path())
            .set("HOME", (dir_ / "home").string())
            .set("XDG_CONFIG_HOME", (dir_ / "config").string())
            .set("XDG_DATA_HOME", (dir_ / "data").string())
            .set("XDG_CACHE_HOME", (dir_ / "cache").string())
            .set("XDG_STATE_HOME", (dir_ / "state").string())
            .set("XDG_RUNTIME_DIR", (dir_ / "runtime").string())
            .unset("DISPLAY")
            .unset("WAYLAND_DISPLAY");
        ChildProcess::Options options;
        options.argv = {bundle_executable().string()};
        options.env = std::move(env);
        options.cwd = dir_ / "home";
        options.stderr_file = log_path();
        desktop_.emplace(std::move(options));
        if (!connect) return;
        ASSERT_TRUE(control_.connect(socket_path(), 30s))
            << "the control socket never accepted; desktop log:\n" << log();
    }

    std::string socket_path() const { return (dir_ / "control.sock").string(); }
    std::filesystem::path log_path() const { return dir_ / "desktop.log"; }
    std::string log() const { return read_file(log_path()); }

    // One request on the control socket; the answer as JSON.
    json ask(const json& request) {
        auto line = control_.exchange(request.dump(), 20s);
        if (!line) {
            ADD_FAILURE() << "no answer to " << request.dump() << "; desktop log:\n" << log();
            return json();
        }
        auto answer = json::parse(*line, nullptr, false);
        EXPECT_TRUE(answer.is_object()) << *line;
        return answer;
    }

    // The windows once one labelled `label` exists (the desktop may still be
    // in its setup when the socket first answers).
    json window_named(const std::string& label) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            json answer = ask({{"op", "windows"}});
            if (answer.contains("ok")) {
                for (const auto& w : answer["ok"]) {
                    if (w.value("label", "") == label) return w;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no window " << label << ": " << answer.dump() << "\n" << log();
                return json();
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    TempDir dir_{"wynd-desktop"};
    std::optional<ChildProcess> desktop_;
    LineSocket control_;
};

TEST_F(DesktopProcess, OpensTheMainWindowOnItsPage) {
    ASSERT_NO_FATAL_FAILURE(start());
    json window = window_named("window");
    ASSERT_TRUE(window.is_object());
    EXPECT_TRUE(window["url"].get<std::string>().ends_with("/window.html")) << window.dump();
    EXPECT_TRUE(window["visible"].is_boolean());
    EXPECT_TRUE(window["focused"].is_boolean());
}

TEST_F(DesktopProcess, AnswersACommandInvokedAsThePage) {
    ASSERT_NO_FATAL_FAILURE(start());
    json window = window_named("window");
    ASSERT_TRUE(window.is_object());
    auto invoke = [&](const std::string& command) {
        return ask({{"op", "invoke"},
                    {"window", "window"},
                    {"url", window["url"]},
                    {"command", command},
                    {"args", json::object()}});
    };
    // The page's view of the runtime: its connection once it answered, an
    // error sentence (or record) otherwise. Exactly one of the two.
    json answer = invoke("runtime_connection");
    ASSERT_EQ(answer.size(), 1u) << answer.dump();
    if (answer.contains("ok")) {
        EXPECT_TRUE(answer["ok"]["url"].get<std::string>().starts_with("http://127.0.0.1:")) << answer.dump();
        EXPECT_EQ(answer["ok"]["token"].get<std::string>().size(), 64u) << answer.dump();
    } else {
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        EXPECT_TRUE(answer["err"].is_string() || answer["err"].contains("message")) << answer.dump();
    }
    // An unknown command is refused with an error, and the app goes on.
    json unknown = invoke("no_such_command");
    ASSERT_TRUE(unknown.contains("err")) << unknown.dump();
    EXPECT_NE(unknown.dump().find("no_such_command"), std::string::npos) << unknown.dump();
    EXPECT_TRUE(window_named("window").is_object());
}

TEST_F(DesktopProcess, MalformedControlLineIsRefusedAndTheConnectionStaysUsable) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char* bad : {"not json", "{\"op\":\"no-such-op\"}", "[]", "{\"op\":7}"}) {
        SCOPED_TRACE(bad);
        auto line = control_.exchange(bad, 20s);
        ASSERT_TRUE(line) << log();
        auto answer = json::parse(*line, nullptr, false);
        EXPECT_TRUE(answer.contains("err")) << *line;
    }
    EXPECT_TRUE(ask({{"op", "windows"}}).contains("ok"));
}

TEST_F(DesktopProcess, QuitThroughTheSocketExitsZero) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(window_named("window").is_object());
    json answer = ask({{"op", "quit"}});
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    auto ended = desktop_->wait(30s);
    ASSERT_TRUE(ended) << "still running after quit; log:\n" << log();
    EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << log();
    EXPECT_FALSE(std::filesystem::exists(socket_path())) << "the control socket was left behind";
    EXPECT_EQ(log().find("ended unexpectedly"), std::string::npos) << "the quit stopped the runtime:\n" << log();
}

TEST_F(DesktopProcess, InterruptAndTerminateQuitInOrder) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(window_named("window").is_object());
        desktop_->signal(sig);
        auto ended = desktop_->wait(30s);
        ASSERT_TRUE(ended) << "still running after the signal; log:\n" << log();
        EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << log();
        control_.close();
        desktop_.reset();
    }
}

// A start-up that cannot write its state ends naming what it could not
// make: here a file stands where the configuration folder goes.
TEST_F(DesktopProcess, AStartUpThatCannotWriteItsStateNamesThePath) {
    const auto folder = dir_ / "config" / WYND_BUNDLE_ID;
    std::ofstream(folder) << "a file where the folder goes";
    ASSERT_NO_FATAL_FAILURE(start(false));
    auto ended = desktop_->wait(30s);
    ASSERT_TRUE(ended) << "still running; log:\n" << log();
    EXPECT_TRUE(ended->exited_with(1)) << *ended << "\n" << log();
    // One line naming the first file the start-up could not read or make.
    const std::string text = log();
    const auto at = text.find("Failed to setup app: ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_TRUE(line.starts_with("Failed to setup app: Could not ")) << line;
    EXPECT_NE(line.find(" " + folder.string() + "/"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(": Not a directory")) << line;
}

}  // namespace
}  // namespace wynd::testing
