// The whole desktop on a display: another client's windows reach the
// runtime stand-in as geometry lines under the pid the X server gives (a
// window claiming the desktop's _NET_WM_PID is still observed), an invalid
// title as U+FFFD with the lines still flowing, and a move with the next
// revision.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Seen {
    std::uint64_t revision = 0;
    nlohmann::json window;
};

// The newest geometry line that lists a window of `pid`.
std::optional<Seen> newest(const fs::path& record, pid_t pid) {
    std::ifstream in(record);
    std::optional<Seen> found;
    for (std::string line; std::getline(in, line);) {
        if (line.find(R"("type":"geometry")") == std::string::npos) continue;
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (value.is_discarded()) continue;
        for (const auto& window : value["geometry"]["windows"])
            if (window["app"].value("pid", 0) == pid)
                found = Seen{value["geometry"]["revision"].get<std::uint64_t>(), window};
    }
    return found;
}

// Bare on the shared display, and on a display of its own under openbox,
// where the helper's windows sit in frames and the list follows the window
// manager's stacking list.
class GtkObservationProcess : public ::testing::TestWithParam<bool> {};

TEST_P(GtkObservationProcess, AnotherClientsWindowsReachTheRuntime) {
    const bool managed = GetParam();
    WYND_SKIP_WITHOUT_DISPLAY();
    if (managed && (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/openbox")))
        GTEST_SKIP() << "needs Xvfb and openbox";
    std::optional<ChildProcess> server, manager;
    Environment env_x = Environment::current();
    std::string x_display = x_display_name();
    if (managed) {
        server.emplace(ChildProcess::Options{
            .argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}});
        auto number = server->read_line(10s);
        ASSERT_TRUE(number) << "Xvfb did not start";
        x_display = ":" + *number;
        env_x.set("DISPLAY", x_display);
        manager.emplace(ChildProcess::Options{.argv = {"/usr/bin/openbox", "--sm-disable"}, .env = env_x});
        // openbox is up once it names the supporting window on the root.
        ChildProcess probe(ChildProcess::Options{
            .argv = {"/bin/sh", "-c",
                     "for i in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && "
                     "{ echo up; exit 0; }; sleep 0.05; done; echo down"},
            .env = env_x});
        ASSERT_EQ(probe.read_line(15s), std::optional<std::string>("up")) << "openbox did not start";
    }
    TempDir dir("wynd-gtk-observe");
    const fs::path record = dir.path() / "received.log";
    Environment env = isolated_environment(dir.path());
    env.unset("WYND_PLATFORM").unset("WAYLAND_DISPLAY").set("WYND_STANDIN_RECORD", record.string());
    env.set("DISPLAY", x_display);
    ChildProcess desktop(desktop_options(dir.path(), env, dir.path() / "desktop.log"));
    ChildProcess helper(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}, .env = env_x});
    auto send = [&](const std::string& command) {
        ASSERT_TRUE(helper.write(command + "\n"));
        auto answer = helper.read_line();
        ASSERT_TRUE(answer && answer->starts_with("ok ")) << command;
    };
    send("new w 40 50 220 120");
    send("title w 41ff42");  // "A", an invalid byte, "B"
    send("pid w " + std::to_string(desktop.pid()));  // claims to be the desktop, which leaves itself out

    std::optional<Seen> seen;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !(seen = newest(record, helper.pid())) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(seen) << read_file(dir.path() / "desktop.log");
    EXPECT_EQ(seen->window["title"], "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(seen->window["bounds"]["width"], 220.0);
    const double x = seen->window["bounds"]["x"].get<double>();

    const auto moved_at = std::chrono::steady_clock::now();
    send("move w 300 50");
    std::optional<Seen> after;
    for (auto deadline = moved_at + 2s; std::chrono::steady_clock::now() < deadline;) {
        after = newest(record, helper.pid());
        if (after && after->window["bounds"]["x"].get<double>() != x) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(after->window["bounds"]["x"].get<double>(), x + 260) << "the move reached the runtime within 2 s";
    EXPECT_GT(after->revision, seen->revision);
    EXPECT_EQ(after->window["id"], seen->window["id"]) << "the same window keeps its identifier";
}

INSTANTIATE_TEST_SUITE_P(BareAndManaged, GtkObservationProcess, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("UnderOpenbox") : std::string("Bare");
                         });

}  // namespace
}  // namespace wynd::testing
