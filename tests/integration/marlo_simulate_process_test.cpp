// The developer simulation as the real runtime stand-in sees it: the
// environment the simulation gives a spawned runtime, the state file read by
// the runtime while the desktop rewrites it, and the stub choice carried
// across the restart it causes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/relaunch/restart.hpp"
#include "backends/headless/headless.hpp"
#include "base/executable.hpp"
#include "canvas/marlo_simulate/configure.hpp"
#include "canvas/marlo_simulate/menu.hpp"
#include "canvas/marlo_simulate/stub.hpp"
#include "common/headless_app.hpp"
#include "common/scoped_env.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "integration/support/runtime_standin.hpp"
#include "interface/links/links.hpp"
#include "interface/wynd_window/health.hpp"
#include "main/runtime/launch.hpp"
#include "main/startup/quit_restart.hpp"
#include "main/startup/run_events.hpp"
#include "main/startup/setup.hpp"
#include "permissions/notifications/notifications.hpp"
#include "runtime/desktop.hpp"
#include "updates/release_grants/state.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd::testing {
namespace {

using Json = nlohmann::ordered_json;

class SimulatedRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::setenv("WYND_MARLO_STUB", "1", 1);  // inherited by the desktop
        harness.start_app();
        folder = *harness.app->folder(shell::Folder::data);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("WYND_MARLO_STUB");
    }
    // Spawns the stand-in with the simulation's environment; its recorded
    // environment.
    Result<Host> spawn(const release_channel::Channels& channels) {
        auto command = run.command();
        marlo_simulate::configure(*harness.app, command.environment, channels);
        return Host::launch(std::move(command), {});
    }
    Json seen_env() { return Json::parse(std::ifstream(run.env_file()))["env"]; }

    TempDir dir{"wynd-simulate-run"};
    HeadlessApp harness;
    std::filesystem::path folder;
    StandinRun run{"simulate-state"};
    const release_channel::Channels on{release_channel::registry(), "dev"};
    const release_channel::Channels off{release_channel::registry(), "stable"};
};

TEST_F(SimulatedRuntime, TheRuntimeSeesTheVariablesOnlyWithTheFeature) {
    struct Case {
        std::string name;
        const release_channel::Channels* channels;
        std::optional<std::string> choice;
        std::optional<std::string> stub;
        bool state;
    } cases[] = {
        {"feature off: nothing inherited passes", &off, "on", std::nullopt, false},
        {"stub chosen", &on, "on", "1", true},
        {"stub chosen off", &on, "off", std::nullopt, true},
        {"no choice: the desktop's own 1", &on, std::nullopt, "1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(folder);
        if (c.choice) std::ofstream(folder / "marlo-stub") << *c.choice;
        else std::filesystem::remove(folder / "marlo-stub");
        auto host = spawn(*c.channels);
        ASSERT_TRUE(host) << host.error();
        auto ready = PendingHost(std::move(*host)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        auto env = seen_env();
        EXPECT_EQ(env.contains("WYND_MARLO_STUB") ? std::optional(env["WYND_MARLO_STUB"].get<std::string>()) : std::nullopt,
                  c.stub);
        EXPECT_EQ(env.contains("WYND_MARLO_STUB_STATE"), c.state);
        if (c.state) {
            EXPECT_EQ(env["WYND_MARLO_STUB_STATE"], (folder / "marlo-stub-state").string());
        }
    }
}

TEST_F(SimulatedRuntime, TheRuntimeCommandOfThisStableBuildPassesNeitherVariable) {
    // The command every runtime of the desktop is started with, the history
    // copy's too: the built-in registry, where this build's channel has no
    // simulation, so the desktop's own WYND_MARLO_STUB never reaches it.
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "marlo-stub") << "on";
    ::setenv("WYND_STANDIN_SCENARIO", "simulate-state", 1);
    ::setenv("WYND_STANDIN_ENV_FILE", run.env_file().c_str(), 1);
    auto command = runtime_command(*harness.app, bundle_executable());
    ::unsetenv("WYND_STANDIN_SCENARIO");
    ::unsetenv("WYND_STANDIN_ENV_FILE");
    ASSERT_TRUE(command) << command.error();
    command->log = run.log();
    auto launched = Host::launch(std::move(*command), {});
    ASSERT_TRUE(launched) << launched.error();
    auto ready = PendingHost(std::move(*launched)).wait({});
    ASSERT_TRUE(ready) << ready.error();
    auto env = seen_env();
    EXPECT_EQ(env.value("WYND_RELEASE_CHANNEL", ""), "stable");
    EXPECT_FALSE(env.contains("WYND_MARLO_STUB"));
    EXPECT_FALSE(env.contains("WYND_MARLO_STUB_STATE"));
    EXPECT_FALSE(std::filesystem::exists(folder / "marlo-stub-state")) << "no state file is written";
}

TEST_F(SimulatedRuntime, TheRuntimeReadsOnlyWholeKeysWhileTheDesktopWritesStates) {
    auto host = spawn(on);
    ASSERT_TRUE(host) << host.error();
    auto ready = PendingHost(std::move(*host)).wait({});
    ASSERT_TRUE(ready) << ready.error();
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (std::size_t i = 0; !stop.load(); ++i) {
            const auto& state = marlo_simulate::STATES[i % marlo_simulate::STATES.size()];
            marlo_simulate::write(*harness.app, i % 7 == 6 ? marlo_simulate::NORMAL : state.key);
        }
    });
    const auto report = dir.path() / "report.json";
    ASSERT_TRUE(ready->write(Json{{"type", "test-read-state"}, {"count", 4000}, {"distinct", 2}, {"report", report.string()}}.dump() + "\n"));
    for (int i = 0; i < 3000 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    writer.join();
    ASSERT_TRUE(std::filesystem::exists(report));
    auto seen = Json::parse(std::ifstream(report))["seen"];
    int reads = 0;
    for (const auto& [content, times] : seen.items()) {
        bool whole = content == marlo_simulate::NORMAL;
        for (const auto& state : marlo_simulate::STATES) whole = whole || content == state.key;
        EXPECT_TRUE(whole) << "the runtime read \"" << content << "\" " << times << " times";
        reads += times.get<int>();
    }
    EXPECT_GE(reads, 4000);
    EXPECT_GT(seen.size(), 1u) << "the states changed while the runtime read";
}

// One start of the application on the headless desktop over the folders the
// test set: the states set-up registers, an account granted the Developer
// menu, the runtime stand-in ("simulate-state", recording its environment in
// `run`) started from the bundle by the runtime starter with `channels`'
// feature switches, and the interface services with the application menu and
// its one menu-event handler. The application menu of a build whose channel
// has the simulation puts the Simulate submenu into the Developer submenu
// itself; in a build without it the start adds it from `channels`.
class Start : public HeadlessApp {
public:
    Start(const release_channel::Channels& channels, const StandinRun& run) {
        headless::HeadlessDesktop::Options options;
        options.screens = {headless::HeadlessDesktop::standard_screen()};
        start_app(shell::Builder().on_page_load(on_page_load).on_window_event(on_window_event), std::move(options));
        auto app = handle();
        app.manage<update_enforcement::Enforcement>();
        app.manage<release_grants::ReleaseGrants>();
        app.manage<Restart>();
        app.manage<Lifecycle>(app_lifecycle());
        app.manage<links::Links>();
        app.manage<notifications::Notifications>();
        (*app.state<release_grants::ReleaseGrants>().state.lock())->observation =
            release_grants::Observation::confirmed("account", {false, true, false});

        Result<RuntimeCommand> command = base::fail("not made");
        {
            ScopedEnv scenario("WYND_STANDIN_SCENARIO", "simulate-state");
            ScopedEnv env_file("WYND_STANDIN_ENV_FILE", run.env_file().string());
            command = runtime_command(app, bundle_executable(), channels);
        }
        if (!command) throw std::runtime_error(command.error());
        command->log = run.log();
        auto launched = Host::launch(std::move(*command), reply_routes(app));
        if (!launched) throw std::runtime_error(launched.error());
        auto ready = PendingHost(std::move(*launched)).wait({});
        if (!ready) throw std::runtime_error(ready.error());
        runtime_pid = ready->pid();
        auto made = Desktop::create(std::move(*ready));
        if (!made) throw std::runtime_error(made.error());
        app.manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(*made)));

        if (auto installed = install_ui_services(app, lantern_script(app, "")); !installed)
            throw std::runtime_error(installed.error());
        auto developer = submenu(*app.facilities().menus.menu_bar(), "developer");
        if (!developer) throw std::runtime_error("no Developer submenu");
        if (!marlo_simulate::feature_on())
            if (auto added = marlo_simulate::install(app, *developer, channels); !added)
                throw std::runtime_error(added.error());
    }

    shell::AppHandle handle() const { return application->handle(); }

    // The Simulate submenu's items as the desktop shows them.
    Json simulate_items() const {
        auto developer = submenu(*handle().facilities().menus.menu_bar(), "developer");
        auto simulate = developer ? submenu(*developer, "simulate") : nullptr;
        return simulate ? headless::HeadlessMenus::to_json(*simulate) : Json(nullptr);
    }

    // Runs the loop with the application's run-event handler until it ends;
    // its code. A loop still running after `patience` is ended with code -1
    // (and a failure), so a restart that never comes fails the test.
    int run() {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (changed.wait_for(lock, patience, [&] { return ended; })) return;
            ADD_FAILURE() << "the loop was still running after " << patience.count() << " s";
            handle().state<Desktop>().exited.store(true);  // lets the run-event handler end it
            handle().exit(-1);
        });
        const int code = application->run(on_run_event);
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
        watchdog.join();
        return code;
    }

    pid_t runtime_pid = -1;

private:
    static platform::MenuPtr submenu(const platform::Menu& menu, std::string_view id) {
        for (const auto& item : menu.items())
            if (item->kind() == platform::MenuItemKind::submenu && item->id() == id) return item->submenu();
        return nullptr;
    }
};

// The stub item and the five state items the stub governs: checked, enabled.
struct StubItems {
    bool stub_checked = false;
    std::vector<bool> governed_enabled;
    friend bool operator==(const StubItems&, const StubItems&) = default;
};

StubItems stub_items(const Json& items) {
    StubItems seen;
    for (const auto& item : items) {
        if (item["id"] == "simulate:stub") seen.stub_checked = item["checked"].get<bool>();
        const auto id = item["id"].get<std::string>();
        for (const auto& state : marlo_simulate::STATES)
            if (id == "simulate:" + std::string(state.key) && state.key != "storage-upload-refused")
                seen.governed_enabled.push_back(item["enabled"].get<bool>());
    }
    return seen;
}

Json recorded_env(const StandinRun& run) { return Json::parse(std::ifstream(run.env_file()))["env"]; }

// Two starts over the same home and XDG folders, with the desktop's own
// WYND_MARLO_STUB unset so that only the saved choice can turn the stub on.
class StubRestart : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"home", "config", "data", "cache", "state"})
            std::filesystem::create_directories(dir.path() / sub);
    }
    void TearDown() override {
        // The restart stopped the window health monitor for the whole
        // process; a relaunched process starts with it running.
        wynd_window::health::STOPPED.store(false);
    }
    std::filesystem::path data_folder() { return dir.path() / "data" / "com.wynd.desktop"; }

    TempDir dir{"wynd-stub-restart"};
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (dir.path() / "cache").string()};
    ScopedEnv state{"XDG_STATE_HOME", (dir.path() / "state").string()};
    ScopedEnv data_root{"WYND_DATA_ROOT", std::nullopt};
    ScopedEnv stub{"WYND_MARLO_STUB", std::nullopt};
    const release_channel::Channels dev{release_channel::registry(), "dev"};
};

TEST_F(StubRestart, UseMarloStubSavesTheChoiceEndsTheApplicationForItsRestartAndTheNextRuntimeHasTheStub) {
    // This test program is no bundle's executable: the restart is the shell's
    // own (the loop ends asking for a new process image, which only the
    // process entry carries out), never a relaunch helper that outlives it.
    ASSERT_TRUE(base::executable_path());
    ASSERT_NE(base::executable_path()->parent_path().filename(), "MacOS");

    StandinRun first_run{"simulate-state"};
    std::optional<Start> first;
    ASSERT_NO_THROW(first.emplace(dev, first_run));
    const auto folder = *first->handle().folder(shell::Folder::data);
    ASSERT_EQ(folder, data_folder());
    {
        auto env = recorded_env(first_run);
        EXPECT_FALSE(env.contains("WYND_MARLO_STUB"));
        EXPECT_EQ(env.value("WYND_MARLO_STUB_STATE", ""), (folder / "marlo-stub-state").string());
    }
    EXPECT_EQ(stub_items(first->simulate_items()), (StubItems{false, {false, false, false, false, false}}))
        << first->simulate_items().dump();

    // The user chooses "Use MARLO stub" while the application runs.
    Status clicked = base::fail("the click never ran");
    ASSERT_TRUE(first->handle().run_on_main_thread([&] { clicked = first->desktop->menus().click("simulate:stub"); }));
    const pid_t first_runtime = first->runtime_pid;
    EXPECT_EQ(first->run(), 0);
    ASSERT_TRUE(clicked) << clicked.error();
    EXPECT_TRUE(first->application->restart_requested()) << "the loop did not end for a restart";
    EXPECT_TRUE(first->handle().state<Desktop>().restarting.load());
    EXPECT_FALSE(relaunch::RELAUNCHING.load()) << "a relaunch helper was started";
    EXPECT_EQ(read_file(folder / "marlo-stub"), "on");
    // The restart stopped the runtime and reaped it.
    const int signalled = ::kill(first_runtime, 0);
    const int error = errno;
    EXPECT_TRUE(signalled == -1 && error == ESRCH) << "runtime " << first_runtime << " is still there";
    first.reset();

    // The next start over the same data folder.
    StandinRun second_run{"simulate-state"};
    std::optional<Start> second;
    ASSERT_NO_THROW(second.emplace(dev, second_run));
    auto env = recorded_env(second_run);
    EXPECT_EQ(env.value("WYND_MARLO_STUB", ""), "1");
    EXPECT_EQ(env.value("WYND_MARLO_STUB_STATE", ""), (folder / "marlo-stub-state").string());
    EXPECT_EQ(env.value("WYND_RELEASE_CHANNEL", ""), "dev");
    EXPECT_EQ(read_file(folder / "marlo-stub-state"), "normal");
    EXPECT_EQ(stub_items(second->simulate_items()), (StubItems{true, {true, true, true, true, true}}))
        << second->simulate_items().dump();
}

}  // namespace
}  // namespace wynd::testing
