// Withdrawing the remote interface's origin from the real runtime stand-in:
// the main thread never waits for the runtime, and a late rollback never
// withdraws an origin that a newer activation has set.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "integration/support/runtime_standin.hpp"
#include "interface/skin/address.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing::StandinRun;

constexpr const char* kBaseLine =
    R"({"allowedOrigins":["wynd-page://localhost","http://wynd-page.localhost"],"type":"origins"})";

class OriginsRollback : public ::testing::Test {
protected:
    void start(const std::string& scenario = "") {
        run_.emplace(scenario);
        ASSERT_NO_THROW(app_.start_app());
        auto host = run_->launch();
        ASSERT_TRUE(host) << host.error();
        auto ready = PendingHost(std::move(*host)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        auto desktop = std::move(*Desktop::create(std::nullopt));
        {
            auto slot = desktop->host.lock();
            desktop->replace_host(*slot, std::move(*ready));
        }
        app_.app->manage_shared<Desktop>(std::shared_ptr<Desktop>(std::move(desktop)));
    }
    void TearDown() override { skin::set_extra_origin(std::nullopt); }

    Desktop& desktop() { return app_.app->state<Desktop>(); }
    // The origins lines among the first `count` lines the stand-in received
    // (0: what it received so far, without waiting).
    std::vector<std::string> origins_lines(std::size_t count) {
        std::vector<std::string> lines;
        for (const auto& line : run_->received(count)) {
            if (line.find(R"("type":"origins")") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    std::optional<StandinRun> run_;
    testing::HeadlessApp app_;
};

TEST_F(OriginsRollback, AHeldHostLockNeitherStopsTheCallerNorLetsALateRollbackWithdrawANewerOrigin) {
    start();
    const auto app = *app_.app;
    skin::set_extra_origin(std::string("https://ud.zoded.app"));
    {
        auto held = desktop().host.lock();  // another exchange holds the runtime
        ASSERT_TRUE(held);
        // This thread holds the lock until the end of the block, so a rollback
        // that waited for it here would never return.
        skin::rollback_origins(app);
        EXPECT_EQ(skin::origin(), std::nullopt);
        // A newer activation sets its origin before the host is free.
        skin::set_extra_origin(std::string("https://ud-next-preview.zoded.app"));
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(origins_lines(0).empty()) << "the late rollback withdrew the newer origin";

    // Without a newer origin the rollback tells the runtime the base origins.
    skin::set_extra_origin(std::nullopt);
    skin::rollback_origins(app);
    EXPECT_EQ(origins_lines(1), std::vector<std::string>{kBaseLine});
}

TEST_F(OriginsRollback, TheMainThreadKeepsServingWhileTheRuntimeTakesItsTime) {
    // The scenario's runtime acknowledges each origins line after this long:
    // a main thread that waited for the exchange could run nothing sooner.
    constexpr auto kAcknowledgement = 3s;
    start("slow-origins");
    const auto app = *app_.app;
    skin::set_extra_origin(std::string("https://ud.zoded.app"));
    const auto started = std::chrono::steady_clock::now();
    skin::rollback_origins(app);
    std::optional<std::chrono::steady_clock::duration> fired;
    ASSERT_TRUE(app.run_on_main_thread([&] { fired = std::chrono::steady_clock::now() - started; }));
    while (!fired && std::chrono::steady_clock::now() - started < kAcknowledgement) app.turn_loop_for(10ms);
    ASSERT_TRUE(fired) << "the main thread did not run its task before the runtime acknowledged";
    EXPECT_LT(*fired, kAcknowledgement);
    EXPECT_EQ(origins_lines(1), std::vector<std::string>{kBaseLine});
}

}  // namespace
}  // namespace wynd
