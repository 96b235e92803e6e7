// Installing an update with the real runtime stand-in: the runtime stop and
// its answers, hiding and showing the application, the restore of a new
// runtime, the failure texts and reports, install requests and install on
// exit. The test program lies in no bundle, so every replacement here fails
// ("Wynd is not running from an application bundle."), which is the path
// that restores the old version.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "backends/headless/headless.hpp"
#include "common/http_client.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/runtime_standin.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/install.hpp"
#include "updates/updater/install_request.hpp"
#include "updates/updater/install_state.hpp"
#include "updates/updater/staged_archive.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string kNoBundle = "Wynd is not running from an application bundle.";
const std::string kStillWorking = "Wynd is still working. Finish or stop all running sessions, then try again.";
const std::string kNotIdle = "The runtime did not confirm idle shutdown. Work may still be running.";
const std::string kRejected = "Wynd couldn\u2019t install the downloaded update. Check for updates to download it again.";

// A runtime started the way the restore starts one, counted.
struct Starter {
    std::atomic<int> started{0};
    std::function<void()> before_ready;  // runs in the restore, before the host is returned
};

class Install : public ::testing::Test {
protected:
    // Without the proxy (`asks_runtime` false) update-failure reports stay
    // queued in their file instead of going to the runtime, so tests read
    // them there.
    void build(const std::string& scenario, bool with_runtime = true, bool blocked = false, bool starting = false,
               bool asks_runtime = false) {
        ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
        fs::remove(dir.path() / "config" / "update-failures.json");
        starter.started = 0;
        // Hiding the application takes the focus from the overlay.
        auto built = shell::Builder()
                         .on_window_event([this](shell::AppHandle&, const shell::WindowEvent& event) {
                             const auto* focus = std::get_if<shell::Focused>(&event.event);
                             if (event.label == "overlay" && focus && !focus->focused) hidden_seen = true;
                         })
                         .build(std::make_unique<headless::HeadlessDesktop>());
        ASSERT_TRUE(built) << built.error();
        application.emplace(std::move(*built));
        if (asks_runtime) {
            auto client = runtime_proxy::HttpClient::create();
            ASSERT_TRUE(client);
            app().manage_shared<runtime_proxy::Proxy>(std::make_shared<runtime_proxy::Proxy>(std::move(*client)));
        }
        app().manage<update_enforcement::Enforcement>(update_enforcement::Enforcement::Start{
            dir.path() / "config" / "update-policy-stable.json", key.settings_key(), "1.0.0", "stable", std::nullopt,
            true, blocked});
        fs::create_directories(dir.path() / "config");
        updater::Environment environment;
        environment.registry = std::make_shared<const Json>(Json{
            {"channels", {{"stable", {{"updates", {{"endpoint", "https://127.0.0.1:9/v1/stable/latest.json"}}}}}}}});
        environment.build_channel = "stable";
        environment.running_version = "1.0.0";
        app().manage<updater::Updates>(updater::Updates::with_preference({"stable", false, true}, environment));

        std::unique_ptr<Desktop> desktop;
        if (starting) {
            desktop = Desktop::starting();
        } else if (with_runtime) {
            first.emplace(scenario);
            auto launched = first->launch();
            ASSERT_TRUE(launched) << launched.error();
            auto ready = PendingHost(std::move(*launched)).wait({});
            ASSERT_TRUE(ready) << ready.error();
            first_pid = ready->pid();
            auto created = Desktop::create(std::move(*ready));
            ASSERT_TRUE(created) << created.error();
            desktop = std::move(*created);
        } else {
            auto created = Desktop::create(std::nullopt);
            ASSERT_TRUE(created);
            desktop = std::move(*created);
        }
        app().manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(desktop)));

        // The leading frame that receives the new connection.
        shell::WindowConfig overlay;
        overlay.label = "overlay";
        overlay.url = app().page_url("/overlay.html");
        auto created = app().create_window(std::move(overlay));
        ASSERT_TRUE(created);
        ASSERT_TRUE(created->set_focus());
        app().turn_loop_for(10ms);
        hidden_seen = false;

        updater::set_runtime_starter_for_testing([this](const shell::AppHandle&) -> Result<Host> {
            ++starter.started;
            auto launched = second.launch();
            if (!launched) return std::unexpected(launched.error());
            auto ready = PendingHost(std::move(*launched)).wait({});
            if (ready && starter.before_ready) starter.before_ready();
            return ready;
        });
    }

    void TearDown() override {
        updater::set_runtime_starter_for_testing({});
        updater::HIDDEN_FOR_INSTALL.store(false);
    }

    shell::AppHandle app() { return application->handle(); }
    headless::HeadlessDesktop& desktop_backend() { return dynamic_cast<headless::HeadlessDesktop&>(app().backend()); }
    Desktop& desktop() { return app().state<Desktop>(); }
    updater::Updates& updates() { return app().state<updater::Updates>(); }

    // Offers `version` with a staged archive of some bytes.
    std::shared_ptr<updater::DownloadedArchive> stage(const std::string& version = "1.1.0") {
        auto writer = updater::ArchiveWriter::create_with_limit(dir.path() / "cache", dir.path(), 1 << 20);
        EXPECT_TRUE(writer);
        const std::string bytes = "an update archive of version " + version;
        EXPECT_TRUE(writer->write_chunk({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
        auto archive = std::move(*writer).finish();
        EXPECT_TRUE(archive);
        auto state = updates().state().lock();
        (*state)->offer = updater::ReleaseRecord{version, std::nullopt, std::nullopt, "https://127.0.0.1:9/a.tar.gz",
                                                 base::base64_encode(key.sign(bytes, false, "version:" + version))};
        (*state)->offer_check = ++(*state)->check_counter;
        (*state)->staged = updater::StagedUpdate{version, *archive};
        return *archive;
    }

    // Changes one byte of the staged archive's file.
    static void spoil(const updater::DownloadedArchive& archive) {
        auto fd = archive.file_lock().lock();
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite((*fd)->get(), "X", 1, 0), 1);
    }

    std::vector<std::string> reports() {
        std::ifstream in(dir.path() / "config" / "update-failures.json");
        std::vector<std::string> out;
        if (!in) return out;
        for (const auto& report : Json::parse(in)) out.push_back(report.at("reason").get<std::string>());
        return out;
    }

    bool host_present() {
        auto slot = desktop().host.lock();
        return slot && (*slot)->has_value();
    }
    pid_t host_pid() {
        auto slot = desktop().host.lock();
        return slot && (*slot)->has_value() ? (**slot)->pid() : -1;
    }

    std::vector<std::string> connection_scripts() {
        std::vector<std::string> out;
        for (const auto& entry : desktop_backend().take_evaluations("overlay")) {
            std::string script;
            for (const char* key : {"script", "evaluate"})
                if (entry.contains(key) && entry[key].is_string()) script = entry[key].get<std::string>();
            if (script.starts_with("window.__WYND_CONNECTION__=")) out.push_back(script);
        }
        return out;
    }

    // Serves the main thread (hides and shows are posted there) while `work`
    // runs on another thread; its result.
    template <class F>
    auto serving(F work) {
        auto running = std::async(std::launch::async, std::move(work));
        while (running.wait_for(0ms) != std::future_status::ready) {
            app().turn_loop_for(5ms);
        }
        app().turn_loop_for(20ms);
        return running.get();
    }

    TempDir dir{"wynd-install"};
    MinisignPair key;
    std::optional<StandinRun> first;
    StandinRun second;
    pid_t first_pid = -1;
    Starter starter;
    std::atomic<bool> hidden_seen{false};
    std::optional<shell::App> application;
};

// One row per way the runtime answers or the state stands in the way.
TEST_F(Install, TheCommandStopsHidesRestoresAndReportsByTheRuntimesAnswer) {
    struct Case {
        const char* what;
        std::string scenario;
        bool with_runtime = true;
        bool starting = false;
        bool blocked = false;
        std::string version = "1.1.0";
        std::string error;
        std::vector<std::string> reported;
        bool hidden = false;     // hidden while it ran, shown again at the end
        bool restored = false;   // a new runtime was started and put in place
        bool runtime_kept = false;  // the first runtime still runs
        std::string phase = "ready";
    };
    const std::vector<Case> cases = {
        {"busy", "busy-on-shutdown", true, false, false, "1.1.0", kStillWorking, {}, false, false, true, "installing"},
        {"still starting", "", false, true, false, "1.1.0", kStillWorking, {}, false, false, false, "installing"},
        {"stopping then stopped", "", true, false, false, "1.1.0", kNoBundle, {"install_error"}, true, true, false, "installing"},
        {"stopped without exiting", "stopped-without-exit", true, false, false, "1.1.0", kNoBundle, {"install_error"}, true, true, false, "installing"},
        {"silence after stopping", "stopping-then-silence", true, false, false, "1.1.0", kNotIdle, {"install_error"}, true, true, false, "installing"},
        {"no runtime", "", false, false, false, "1.1.0", kNoBundle, {"install_error"}, true, false, false, "installing"},
        {"another version", "", true, false, false, "9.9.9", "Check for updates again before installing.", {"install_error"}, false, false, true, "ready"},
        {"blocked", "", true, false, true, "1.1.0", kNoBundle, {"install_error"}, false, false, false, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        application.reset();
        first.reset();
        hidden_seen = false;
        build(c.scenario, c.with_runtime, c.blocked, c.starting);
        stage();
        update_enforcement::change(app(), [](update_enforcement::Snapshot& s) { s.phase = "ready"; });

        auto done = serving([&] { return updater::install_update(app(), c.version, {}); });
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.error);
        EXPECT_EQ(reports(), c.reported);
        EXPECT_EQ(hidden_seen.load(), c.hidden);
        EXPECT_FALSE(desktop_backend().application_hidden());
        EXPECT_FALSE(updater::HIDDEN_FOR_INSTALL.load());
        EXPECT_FALSE(desktop().preparing.load());
        EXPECT_FALSE((*updates().state().lock())->installing);
        EXPECT_EQ(starter.started.load(), c.restored ? 1 : 0);
        if (c.restored) {
            EXPECT_TRUE(host_present());
            EXPECT_NE(host_pid(), first_pid);
            const auto scripts = connection_scripts();
            ASSERT_EQ(scripts.size(), 1u);
            EXPECT_NE(scripts[0].find("\"token\":\""), std::string::npos);
            EXPECT_TRUE(scripts[0].ends_with(
                ";window.dispatchEvent(new CustomEvent('wynd:connection',{detail:window.__WYND_CONNECTION__}));"));
        } else {
            EXPECT_EQ(host_present(), c.runtime_kept);
            if (c.runtime_kept) {
                EXPECT_EQ(host_pid(), first_pid);
            }
        }
        const auto snapshot = update_enforcement::snapshot(app());
        EXPECT_EQ(snapshot.phase, c.phase);
        if (c.blocked) {
            EXPECT_EQ(snapshot.error, c.error);
        }
        // The staged archive survives a failed replacement.
        EXPECT_TRUE((*updates().state().lock())->staged.has_value());
    }
}

// A second installation while the first waits for the runtime to exit.
TEST_F(Install, ASecondInstallationAtTheSameTimeChangesNothing) {
    build("stopped-without-exit");
    stage();
    std::atomic<bool> second_done{false};
    Status second = base::ok();
    auto first_call = serving([&] {
        auto running = std::async(std::launch::async, [&] { return updater::install_update(app(), "1.1.0", {}); });
        // Once the runtime said it stopped the application is hidden and
        // the first installation holds the way.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!updater::HIDDEN_FOR_INSTALL.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        second = updater::install_update(app(), "1.1.0", {});
        second_done = true;
        EXPECT_TRUE(updater::HIDDEN_FOR_INSTALL.load());
        EXPECT_TRUE((*updates().state().lock())->installing);
        EXPECT_TRUE(desktop().preparing.load());
        return running.get();
    });
    ASSERT_TRUE(second_done.load());
    EXPECT_EQ(second.error(), "Wynd is already installing an update.");
    EXPECT_EQ(first_call.error(), kNoBundle);
    EXPECT_EQ(reports(), std::vector<std::string>{"install_error"});  // the first one's only
    EXPECT_EQ(starter.started.load(), 1);
}

TEST_F(Install, AQuitDuringTheRestoreDropsTheNewRuntime) {
    build("");
    stage();
    starter.before_ready = [this] { desktop().quit_requested.store(true); };
    auto done = serving([&] { return updater::install_update(app(), "1.1.0", {}); });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), kNoBundle);
    EXPECT_EQ(starter.started.load(), 1);
    EXPECT_FALSE(host_present());
    EXPECT_TRUE(connection_scripts().empty());
}

// A staged archive whose file changed: through the command the text comes
// back without a dialog; through a request the dialog says so. Both retire
// the offer and show the error.
TEST_F(Install, AChangedStagedArchiveIsRejectedAndRetiresTheOffer) {
    build("");
    auto archive = stage();
    spoil(*archive);
    auto done = serving([&] { return updater::install_update(app(), "1.1.0", {}); });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), kRejected);
    EXPECT_TRUE(desktop_backend().panels().empty());
    EXPECT_FALSE((*updates().state().lock())->offer.has_value());
    EXPECT_EQ(update_enforcement::snapshot(app()).phase, "error");
    EXPECT_EQ(update_enforcement::snapshot(app()).error, kRejected);
    EXPECT_EQ(reports(), std::vector<std::string>{"install_error"});
    EXPECT_TRUE(host_present());  // restored

    application.reset();
    first.reset();
    build("");
    archive = stage();
    spoil(*archive);
    ASSERT_TRUE(updater::request_current_install(app()));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (desktop_backend().panels().empty() && std::chrono::steady_clock::now() < deadline)
        app().turn_loop_for(10ms);
    const auto panels = desktop_backend().panels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].kind, "message");
    EXPECT_EQ(panels[0].settings, (Json{{"title", "Update failed"}, {"text", kRejected}, {"error", true}}));
    EXPECT_FALSE((*updates().state().lock())->offer.has_value());
    EXPECT_FALSE((*updates().state().lock())->install_request.has_value());
    EXPECT_EQ(update_enforcement::snapshot(app()).phase, "error");
}

class Requests : public Install {};

// The request table: what a request answers, what its waiting task does
// with the runtime's answers, and what withdrawing does.
TEST_F(Requests, ARequestWaitsForTheRuntimeToBeIdleAndCanBeWithdrawnUntilAdmitted) {
    updater::set_install_poll_for_testing(50ms);
    build("busy-until-idle", true, false, false, true);
    const auto phase = [&] { return std::string(update_enforcement::install_phase_name(update_enforcement::snapshot(app()).install_phase)); };
    const auto eventually = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) app().turn_loop_for(10ms);
        return done();
    };

    EXPECT_EQ(updater::cancel_update_install(app()).error(), "No Wynd update is waiting to install.");
    EXPECT_EQ(updater::request_current_install(app()).error(), "No Wynd update is ready to install.");
    update_enforcement::change(app(), [](update_enforcement::Snapshot& s) { s.phase = "downloading"; });
    stage();
    EXPECT_EQ(updater::request_current_install(app()).error(), "The Wynd update is still downloading.");
    update_enforcement::change(app(), [](update_enforcement::Snapshot& s) { s.phase = "ready"; });

    // Busy: the first attempt is refused at once and the task waits.
    ASSERT_TRUE(updater::request_current_install(app()));
    ASSERT_TRUE(eventually([&] { return phase() == "waiting"; }));
    EXPECT_TRUE(updater::request_current_install(app()));  // no second task
    EXPECT_EQ(host_pid(), first_pid);

    // Withdrawn while waiting: the version is skipped at quit.
    ASSERT_TRUE(updater::cancel_update_install(app()));
    EXPECT_EQ(phase(), "idle");
    EXPECT_EQ((*updates().state().lock())->withdrawn_version, "1.1.0");
    EXPECT_TRUE(updater::install_downloaded(app()));
    EXPECT_TRUE((*updates().state().lock())->staged.has_value());

    // A new request clears the withdrawal; once the runtime says it is idle
    // the next attempt stops it, and the failed replacement ends the request.
    ASSERT_TRUE(updater::request_current_install(app()));
    EXPECT_FALSE((*updates().state().lock())->withdrawn_version.has_value());
    ASSERT_TRUE(eventually([&] { return phase() == "waiting"; }));
    HttpRequest idle;
    idle.method = "POST";
    {
        auto connection = desktop().runtime_connection();
        ASSERT_TRUE(connection);
        idle.url = connection->url + "/test/update-idle";
        idle.headers = {"Authorization: Bearer " + connection->token, "Content-Type: application/json"};
    }
    idle.body = R"({"idle":true})";
    ASSERT_EQ(http_request(idle).status, 200);
    ASSERT_TRUE(eventually([&] { return phase() == "failed"; }));
    EXPECT_FALSE((*updates().state().lock())->install_request.has_value());
    EXPECT_EQ(starter.started.load(), 1);
    EXPECT_TRUE(host_present());
    EXPECT_NE(host_pid(), first_pid);
    EXPECT_FALSE(desktop_backend().application_hidden());
    updater::set_install_poll_for_testing(1000ms);
}

TEST_F(Requests, BlockedRequestsFailAndInstallOnExitIgnoresTheWithdrawal) {
    build("", true, true);
    stage();
    EXPECT_EQ(updater::request_current_install(app()).error(), "An update is required to continue using Wynd.");
    (*updates().state().lock())->withdrawn_version = "1.1.0";
    auto installed = updater::install_downloaded(app());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kNoBundle);
    EXPECT_FALSE((*updates().state().lock())->staged.has_value());  // taken by the attempt
    EXPECT_EQ(reports(), std::vector<std::string>{"install_error"});
}

TEST_F(Requests, InstallOnExitDoesNothingForAStagedVersionUnlikeTheOffer) {
    build("");
    stage("1.1.0");
    (*updates().state().lock())->offer->version = "1.2.0";
    EXPECT_TRUE(updater::install_downloaded(app()));
    EXPECT_TRUE((*updates().state().lock())->staged.has_value());
    EXPECT_TRUE(reports().empty());
}

}  // namespace
}  // namespace wynd::testing
