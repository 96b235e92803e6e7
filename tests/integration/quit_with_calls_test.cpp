// Quitting and restarting the headless desktop while pages keep calling it
// over the control socket: the desktop ends at once, and every call the
// socket took is answered once, those the end dropped with "The application
// has ended."
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "common/line_socket.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/startup_desktop.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const std::string ENDED = "The application has ended.";

// A page that calls `appearance_read` on its own connection, one call after
// the other, until the connection ends.
struct Caller {
    LineSocket socket;
    int sent = 0;
    int answered = 0;
    int dropped = 0;  // answered ENDED
    std::vector<std::string> odd;  // answers that are neither the appearance nor ENDED
    std::thread thread;

    void run(const std::string& request) {
        while (socket.send_line(request)) {
            ++sent;
            auto line = socket.read_line(patience);
            if (!line) return;
            ++answered;
            auto answer = json::parse(*line, nullptr, false);
            if (answer.is_object() && answer.contains("ok")) continue;
            if (answer == json{{"err", ENDED}}) {
                ++dropped;
                continue;
            }
            odd.push_back(*line);
        }
    }
};

bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(QuitWithCallsInFlight, TheDesktopEndsAtOnceAndAnswersEveryCallOnce) {
    for (const char* command : {"menu_quit", "app_restart"}) {
        SCOPED_TRACE(command);
        TempDir dir("wynd-quit-calls");
        const auto bundle = make_entry_bundle(dir.path());
        std::filesystem::create_symlink(bundle_dir() / "Contents/MacOS/wynd-open",
                                        bundle / "Contents/MacOS/wynd-open");
        StartupDesktop desktop(dir.path(), bundle, "desktop");
        ASSERT_TRUE(desktop.connect()) << desktop.log();
        ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
        json reading;
        for (const auto until = std::chrono::steady_clock::now() + patience;
             !reading.contains("ok") && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms))
            reading = desktop.invoke("overlay", "appearance_read");
        ASSERT_TRUE(reading.contains("ok")) << reading.dump() << desktop.log();

        const std::string call = json{{"op", "invoke"},
                                      {"window", "overlay"},
                                      {"url", "wynd-page://localhost/overlay.html"},
                                      {"command", "appearance_read"},
                                      {"args", json::object()}}
                                     .dump();
        Caller callers[3];
        for (auto& caller : callers) {
            ASSERT_TRUE(caller.socket.connect(desktop.socket_path(), patience));
            caller.thread = std::thread([&caller, &call] { caller.run(call); });
        }
        // Calls are in flight before the end is asked for.
        for (const auto until = std::chrono::steady_clock::now() + patience;
             callers[2].answered < 20 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(5ms);

        const json asked = desktop.invoke("overlay", command);
        if (std::string(command) == "app_restart") EXPECT_EQ(asked, json({{"ok", {{"scheduled", true}}}}));
        // Well before a call's 60 s time-out on the socket could pass.
        const auto ended = desktop.process().wait(20s);
        for (auto& caller : callers) caller.thread.join();
        ASSERT_TRUE(ended) << "still running; log:\n" << desktop.log();
        EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << desktop.log();
        for (const auto& caller : callers) {
            EXPECT_TRUE(caller.odd.empty()) << caller.odd.front();
            // Only a call sent after the socket stopped reading goes
            // unanswered, and only the last one can be.
            EXPECT_GE(caller.answered, caller.sent - 1);
            EXPECT_LE(caller.answered, caller.sent);
        }

        if (std::string(command) == "app_restart") {
            // The new copy serves the same socket; it is ended by its pid.
            LineSocket control;
            ASSERT_TRUE(control.connect(desktop.socket_path(), patience)) << desktop.log();
            const pid_t next = control.peer_pid();
            ASSERT_GT(next, 0);
            (void)control.exchange(R"({"op":"quit"})", patience);
            for (const auto until = std::chrono::steady_clock::now() + patience;
                 !gone(next) && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(20ms);
            if (!gone(next)) ::kill(next, SIGKILL);
        }
        EXPECT_EQ(desktop.log().find("ended unexpectedly"), std::string::npos) << desktop.log();
    }
}

}  // namespace
}  // namespace wynd::testing
