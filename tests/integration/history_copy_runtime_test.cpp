// The runtime over a project history copy: the real runtime stand-in started
// the way the desktop starts it, over pipes, with the boot finished by the
// parallel waiter on the headless backend inside this process.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/startup_alert/choose.hpp"
#include "integration/support/runtime_standin.hpp"
#include "interface/links/links.hpp"
#include "main/startup/parallel_boot.hpp"
#include "main/startup/quit_restart.hpp"
#include "main/startup/setup.hpp"
#include "permissions/notifications/notifications.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "runtime/refusal.hpp"
#include "startup/support/headless_app.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/newer_store/history_copy.hpp"
#include "updates/newer_store/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::newer_store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the runtime over the copy ------------------------------------------------

const Refusal kRefusal{SavedBy{"2.0.0", "stable"}, "/a", std::nullopt, "2.0"};

// The launch after the first runtime refused the projects: Desktop with the
// boot settled, the interface services installed, the system refused.
class HistoryCopyRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        auto h = handle();
        h.manage<update_enforcement::Enforcement>();
        h.manage<Restart>();
        h.manage<Lifecycle>(app_lifecycle());
        RuntimeLauncher launcher;  // only the waiter: the stand-in's lines take no routes
        launcher.await_boot = spawn_parallel_waiter;
        h.manage<RuntimeLauncher>(std::move(launcher));
        h.manage<links::Links>();
        h.manage<notifications::Notifications>();
        std::shared_ptr<Desktop> desktop(Desktop::starting());
        released = desktop;
        h.manage_shared<Desktop>(std::move(desktop));
        ASSERT_TRUE(install_ui_services(h, lantern_script(h, "")));
        app->turn();
        (void)this->desktop().finish_boot();
        record(kRefusal);  // the same refusal as the other tests record, whichever runs first
        ASSERT_TRUE(in_refused_state());
        folder = app->dir() / "cache" / "history-copies" / "wynd-history-copy-1";
        fs::create_directories(folder / "data");
        testing::write_file(folder / "data" / "copied.db", "copied");
    }
    void TearDown() override {
        startup_alert::set_presenter(nullptr);
        COPY.store(false);
    }

    shell::AppHandle handle() const { return app->handle(); }
    Desktop& desktop() { return handle().state<Desktop>(); }

    // Serves the loop until `done` or 20 s.
    bool turn_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app->turn(10ms);
        }
        return true;
    }

    // What the alert's "Try opening anyway" does around the call.
    Status try_opening(const testing::StandinRun& run) {
        COPY.store(true);
        auto opened = open_history_copy_with(handle(), run.command(), folder, folder / "data", history);
        if (!opened) COPY.store(false);
        return opened;
    }

    // Ends the application and waits until every thread that held it (an
    // orderly quit runs on one of its own) has let it go.
    bool release_app() {
        app.reset();
        for (int i = 0; i < 1000 && !released.expired(); ++i) std::this_thread::sleep_for(10ms);
        return released.expired();
    }

    std::optional<testing::StartupApp> app{std::in_place};
    std::weak_ptr<Desktop> released;
    testing::AppStderr stderr_lines;
    fs::path folder;
    const fs::path history = "/home/user/.wynd/history";
};

TEST_F(HistoryCopyRuntime, ReadyCopyShowsAFocusedWindowAndItsFolderGoesAfterTheQuit) {
    testing::StandinRun run("record-env");
    ASSERT_TRUE(try_opening(run));
    EXPECT_TRUE(is_runtime_starting(handle()));
    EXPECT_FALSE(in_refused_state());

    ASSERT_TRUE(turn_until([&] {
        auto window = app->window("window");
        return window && window->visible;
    })) << stderr_lines.text();
    EXPECT_TRUE(app->window("window")->focused);
    EXPECT_FALSE(is_runtime_starting(handle()));
    EXPECT_TRUE(COPY.load());
    const std::string window = app->evaluations("window");
    EXPECT_NE(window.find("wynd:history-copy"), std::string::npos) << window;
    EXPECT_NE(window.find("wynd:runtime-ready"), std::string::npos) << window;

    // The runtime got both paths, on top of the ordinary runtime environment.
    auto env = nlohmann::ordered_json::parse(testing::read_file(run.env_file()), nullptr, false);
    ASSERT_TRUE(env.is_object()) << testing::read_file(run.env_file());
    EXPECT_EQ(env["env"].value("WYND_DATA_ROOT", ""), (folder / "data").string());
    EXPECT_EQ(env["env"].value("WYND_HISTORY_COPY_OF", ""), history.string());
    EXPECT_EQ(env["env"].value("WYND_RELEASE_CHANNEL", ""), "stable");

    // The runtime serves the rest of the process; its folder stays until the
    // quit has stopped it and everything it started. Giving the copy up while
    // its runtime still runs (as opening another one does) keeps its files.
    EXPECT_FALSE(discard_history_copy(100ms));
    EXPECT_TRUE(fs::exists(folder / "data" / "copied.db"));
    EXPECT_NE(stderr_lines.text().find("its runtime is still running."), std::string::npos) << stderr_lines.text();
    std::thread quitting([h = handle()] { quit(h); });
    quitting.join();
    EXPECT_TRUE(desktop().exited.load());
    EXPECT_NE(testing::read_file(run.record()).find("emergencyStop"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << stderr_lines.text();
    app->turn();
}

TEST_F(HistoryCopyRuntime, FailedCopyBringsTheAlertBackOnceItsTreeAndFolderAreGone) {
    // The runtime fails and leaves a child behind in its process group that
    // lives on for a while: the folder stays until that child has exited too.
    testing::StandinRun run("failed-leaving-child");
    std::vector<startup_alert::Request> shown;
    bool folder_when_shown = true;
    bool child_when_shown = true;
    startup_alert::set_presenter([&](const startup_alert::Request& request) {
        shown.push_back(request);
        folder_when_shown = fs::exists(fs::symlink_status(folder));
        auto tree = run.tree();
        child_when_shown = tree.empty() || testing::alive(tree.front());
        return startup_alert::Response{startup_alert::Response::Kind::escape, 0};
    });
    ASSERT_TRUE(try_opening(run));

    ASSERT_TRUE(turn_until([&] { return !shown.empty(); })) << stderr_lines.text();
    EXPECT_FALSE(COPY.load());
    EXPECT_TRUE(in_refused_state());
    EXPECT_EQ(shown[0].message, "This version of Wynd is out of date");
    EXPECT_TRUE(shown[0].bring_forward);
    EXPECT_NE(stderr_lines.text().find("Wynd could not open its copy of the history; showing the alert again.\n"),
              std::string::npos)
        << stderr_lines.text();
    ASSERT_EQ(run.tree().size(), 1u);
    EXPECT_FALSE(child_when_shown) << "the runtime's child was still running";
    EXPECT_FALSE(folder_when_shown) << "the copy folder was still there";
    // The failure is the copy's, not a start-up error for the pages.
    {
        auto held = desktop().boot.lock();
        ASSERT_TRUE(held);
        EXPECT_FALSE((*held)->startup_error.has_value());
    }
    EXPECT_EQ(app->evaluations("window").find("wynd:startup-error"), std::string::npos);
    EXPECT_FALSE(app->window("window") && app->window("window")->visible);

    // Escape quits in order, on a thread of its own.
    ASSERT_TRUE(turn_until([&] { return desktop().exited.load(); }));
    EXPECT_TRUE(release_app());
}

TEST_F(HistoryCopyRuntime, RefusedWhileAnUpdateIsRequiredChangesNothing) {
    handle().state<update_enforcement::Enforcement>().blocked.store(true);
    testing::StandinRun run("record-env");
    auto opened = try_opening(run);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "An update is required to continue using Wynd.");
    EXPECT_FALSE(COPY.load());
    EXPECT_FALSE(is_runtime_starting(handle()));
    EXPECT_FALSE(fs::exists(run.env_file()));
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace wynd::newer_store
