// Update-failure reports delivered to the real stand-in: what it receives,
// which answers remove a report, and what a report recorded during a POST
// keeps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "backends/headless/headless.hpp"
#include "base/log.hpp"
#include "common/headless_app.hpp"
#include "common/minisign.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/proxy_runtime.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_input.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_telemetry/telemetry.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
namespace telemetry = update_telemetry;

class FailureDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = runtime_proxy::HttpClient::create();
        ASSERT_TRUE(client);
        ASSERT_NO_THROW(harness.start_app());
        app().manage_shared<runtime_proxy::Proxy>(std::make_shared<runtime_proxy::Proxy>(std::move(*client)));
        auto created = Desktop::create(std::nullopt);
        ASSERT_TRUE(created);
        std::shared_ptr<Desktop> desktop(std::move(*created));
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        **desktop->link.lock() =
            RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(std::in_place, fds[1]), runtime.connection());
        app().manage_shared<Desktop>(desktop);
        app().manage<update_enforcement::Enforcement>(update_enforcement::Enforcement::Start{
            dir.path() / "update-policy-stable.json", "", "1.3.0", "stable", std::nullopt, true, false});
        stderr_text.emplace();
    }
    void TearDown() override {
        stderr_text.reset();
        ::close(fds[0]);
    }

    shell::AppHandle app() { return *harness.app; }
    telemetry::Delivery& delivery() { return app().state<update_enforcement::Enforcement>().telemetry; }
    std::deque<telemetry::Failure> queue() { return **delivery().queue().lock(); }
    void answers(const json& list) { ASSERT_EQ(runtime.call("POST", "/test/update-failure-answers", list.dump()).status, 200); }
    json received() { return runtime.json("GET", "/test/update-failures"); }
    // Records without starting a run, so each test starts the runs itself.
    void put(const std::string& version) {
        auto held = delivery().queue().lock();
        telemetry::Failure report{"check_failed", telemetry::Stage::check, telemetry::Reason::feed_unavailable,
                                  "ordinary", "stable", version, "1.3.0", std::nullopt, "id-" + version, 1};
        (*held)->push_back(report);
    }
    std::string errors() { return stderr_text->text(); }

    int fds[2] = {-1, -1};
    ProxyRuntime runtime;
    TempDir dir{"wynd-delivery"};
    HeadlessApp harness;
    std::optional<StderrCapture> stderr_text;
};

TEST_F(FailureDelivery, SendsOldestFirstAndRemovesWhatWasTakenOrRefusedAsInvalid) {
    put("1");
    put("2");
    put("3");
    answers({200, 422, 500});
    telemetry::deliver_now(app());

    const auto seen = received();
    ASSERT_EQ(seen.size(), 3u) << "the 422 did not end the run; the 500 did";
    for (const auto& post : seen) EXPECT_EQ(post["authorization"], "Bearer " + runtime.token);
    EXPECT_EQ(json::parse(seen[0]["body"].get<std::string>())["attemptId"], "id-1");
    EXPECT_EQ(json::parse(seen[1]["body"].get<std::string>())["attemptId"], "id-2");
    EXPECT_EQ(json::parse(seen[2]["body"].get<std::string>())["attemptId"], "id-3");
    const auto left = queue();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().attempt_id, "id-3");
    EXPECT_EQ(read_whole_file(dir.path() / "update-failures.json"), telemetry::queue_json(left));
    EXPECT_NE(errors().find("Wynd could not deliver an invalid saved update failure.\n"), std::string::npos);

    // The body is the report as recorded, byte for byte.
    EXPECT_EQ(seen[2]["body"], left.front().to_json().dump());
}

TEST_F(FailureDelivery, AFiveHundredStopsTheRunWithNothingRemoved) {
    put("1");
    put("2");
    answers({500});
    telemetry::deliver_now(app());
    EXPECT_EQ(received().size(), 1u);
    EXPECT_EQ(queue().size(), 2u);
}

TEST_F(FailureDelivery, NothingIsSentWhileBlocked) {
    put("1");
    app().state<update_enforcement::Enforcement>().blocked = true;
    telemetry::deliver_now(app());
    EXPECT_EQ(received().size(), 0u);
    EXPECT_EQ(queue().size(), 1u);
}

TEST_F(FailureDelivery, AReportRecordedDuringThePostSurvivesTheRemoval) {
    put("1");
    answers({{{"status", 200}, {"hold", true}}, 500, 500, 500});
    std::thread run([this] { telemetry::deliver_now(app()); });
    for (int i = 0; i < 1000 && received().empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(received().size(), 1u);
    // Recorded while the first POST waits; its own run waits for the flush lock.
    telemetry::record(app(), telemetry::Stage::download, telemetry::Reason::download_error, "beta", "1.4.0-beta.1",
                      false);
    ASSERT_EQ(runtime.call("POST", "/test/update-failure-release").status, 200);
    run.join();
    const auto left = queue();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().target_version, "1.4.0-beta.1");
    EXPECT_EQ(read_whole_file(dir.path() / "update-failures.json"), telemetry::queue_json(left));
}

TEST_F(FailureDelivery, AtTheLimitTheSentReportIsRemovedOnlyWhileStillOldest) {
    for (int i = 0; i < 64; ++i) put(std::to_string(i));
    answers({{{"status", 200}, {"hold", true}}, 500, 500, 500});
    std::thread run([this] { telemetry::deliver_now(app()); });
    for (int i = 0; i < 1000 && received().empty(); ++i) std::this_thread::sleep_for(5ms);
    // The 65th pushes out the report on its way.
    telemetry::record(app(), telemetry::Stage::check, telemetry::Reason::feed_unavailable, "stable", std::nullopt, false);
    ASSERT_EQ(runtime.call("POST", "/test/update-failure-release").status, 200);
    run.join();
    const auto left = queue();
    ASSERT_EQ(left.size(), 64u);
    EXPECT_EQ(left.front().attempt_id, "id-1") << "a report other than the one sent was removed";
}

}  // namespace
}  // namespace wynd::testing
