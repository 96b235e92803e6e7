// The pages' desktop bridge in a real own page: the page bootstrap as the
// desktop composes it, the real command dispatcher behind the build's grant
// table, and the update state read through `__WYND_DESKTOP__`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <wynd/build_settings.hpp>

#include "common/display.hpp"
#include "context/csp.hpp"
#include "gtk/support/gtk_app.hpp"
#include "main/bootstrap/shared_bootstrap.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/update_policy/policy.hpp"
#include "updates/updater/install_state.hpp"

namespace wynd::testing {
namespace {

TEST(GtkUpdateBridge, UpdateStateReadAnswersTheSnapshotInOrder) {
    WYND_SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE(dispatch::register_all_commands());
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.pages["/window.html"] = {"text/html; charset=utf-8", "<!doctype html><title>Wynd</title><p>update</p>",
                                     context::production_policy()};
    options.invoke = commands(binding);
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    binding->bind(app.handle());
    update_policy::Policy policy{1, "stable", 7, "1.2.0"};
    app.handle().manage<update_enforcement::Enforcement>(
        update_enforcement::Enforcement::Start{{}, "", "1.3.0", "stable", policy, true, false});
    // A record away from its start-up values, with text that needs escaping.
    update_enforcement::change(app.handle(), [](update_enforcement::Snapshot& s) {
        s.phase = "error";
        s.version = "1.4.0";
        s.notes = "Fixes \"quotes\" and \u00e9";
        s.downloaded = 512;
        s.error = "The update feed changed.";
        s.install_phase = update_enforcement::InstallPhase::waiting;
    });
    const auto expected = update_enforcement::snapshot(app.handle()).to_json();

    app.run([&](GtkApp& app) {
        app.open("window", app.page_url("/window.html"), true, {shared_bootstrap(app.handle(), "")});
        ASSERT_TRUE(app.wait_loaded("window", app.page_url("/window.html")));
        // The reply crosses the bridge as text so that its member order is
        // what the page received.
        auto read = app.eval("window", "return JSON.stringify(await window.__WYND_DESKTOP__.updateState.read());");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, expected.dump());
        auto updates = app.eval("window", "return [window.__WYND_DESKTOP__.updates, window.__WYND_DESKTOP__.version];");
        ASSERT_TRUE(updates) << updates.error();
        EXPECT_EQ((*updates)[0], updater::enabled());
        EXPECT_EQ((*updates)[1], WYND_VERSION);
    });
}

}  // namespace
}  // namespace wynd::testing
