// The update-required gate: which calls reach the dispatcher while an update
// is required, before update enforcement exists, and when it does not block.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/command_table.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "support/headless_app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

using wynd::shell::Json;
using wynd::testing::DispatchApp;

namespace {

enum class Enforcement { missing, clear, blocked };
constexpr auto REACHED = "reached the command";

// Probe bodies answer REACHED, so a call that passed the gate is seen as such.
const std::vector<std::string> kProbed = {
    "menu_quit",       "check_update",          "install_update",        "download_update",
    "read_update_state", "quit_required_update", "retry_required_update", "open_update_installer",
    "runtime_fetch",   "skin_read",             "app_restart",           "network_read",
};

class UpdateGate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(wynd::dispatch::register_all_commands());
        for (const auto& name : kProbed) {
            const auto* command = wynd::dispatch::find_command(name);
            ASSERT_NE(command, nullptr) << name;
            if (const auto* handler = wynd::dispatch::handler_of(*command)) saved_.emplace(name, *handler);
            wynd::dispatch::unregister_body(name);
            ASSERT_TRUE(wynd::dispatch::register_body(name, [](wynd::dispatch::Call& call) { call.ok(REACHED); }));
        }
    }
    // Gives the probed commands their own handlers again, for the tests
    // that run after these in the same program.
    void TearDown() override {
        for (const auto& name : kProbed) {
            wynd::dispatch::unregister_body(name);
            if (auto saved = saved_.find(name); saved != saved_.end()) {
                EXPECT_TRUE(wynd::dispatch::register_body(name, saved->second)) << name;
            }
        }
    }

private:
    std::map<std::string, wynd::dispatch::Handler> saved_;
};

}  // namespace

TEST_F(UpdateGate, PassesOnlyTheEightCommandsWhileBlocked) {
    const std::string refused = std::string(wynd::UPDATE_REQUIRED_TEXT);
    struct Case {
        Enforcement enforcement;
        std::string command;
        bool passes;
    };
    std::vector<Case> cases;
    for (auto enforcement : {Enforcement::missing, Enforcement::clear, Enforcement::blocked})
        for (const auto& name : kProbed) {
            bool eight = wynd::passes_while_update_required(name);
            cases.push_back({enforcement, name, enforcement != Enforcement::blocked || eight});
        }
    int eight = 0;
    for (const auto& name : kProbed) eight += wynd::passes_while_update_required(name);
    ASSERT_EQ(eight, 8);

    for (const auto& c : cases) {
        DispatchApp app;
        if (c.enforcement != Enforcement::missing) {
            app.app().manage<wynd::update_enforcement::Enforcement>();
            app.app().state<wynd::update_enforcement::Enforcement>().blocked = c.enforcement == Enforcement::blocked;
        }
        auto answer = app.gate(DispatchApp::request(c.command));
        SCOPED_TRACE(c.command + " with enforcement " + std::to_string(static_cast<int>(c.enforcement)));
        EXPECT_TRUE(answer.handled);
        auto response = answer.get();
        EXPECT_EQ(std::get<Json>(response.body), Json(c.passes ? REACHED : refused));
        EXPECT_EQ(response.ok, c.passes);
    }
}

TEST_F(UpdateGate, ComparesNamesExactlyAndRefusesUnknownNamesWhileBlocked) {
    DispatchApp app;
    app.app().manage<wynd::update_enforcement::Enforcement>();
    app.app().state<wynd::update_enforcement::Enforcement>().blocked = true;
    for (std::string name : {"Menu_quit", "menu_quit ", "no_such_command"}) {
        auto answer = app.gate(DispatchApp::request(name));
        EXPECT_TRUE(answer.handled) << name;
        EXPECT_EQ(std::get<Json>(answer.get().body), Json(std::string(wynd::UPDATE_REQUIRED_TEXT))) << name;
    }
    app.app().state<wynd::update_enforcement::Enforcement>().blocked = false;
    EXPECT_FALSE(app.gate(DispatchApp::request("no_such_command")).handled);
}

TEST_F(UpdateGate, TheFlagTakesEffectFromTheNextCall) {
    DispatchApp app;
    app.app().manage<wynd::update_enforcement::Enforcement>();
    EXPECT_TRUE(app.bridge(DispatchApp::request("skin_read")).get().ok);
    app.app().state<wynd::update_enforcement::Enforcement>().blocked = true;
    auto refused = app.bridge(DispatchApp::request("skin_read")).get();
    EXPECT_EQ(std::get<Json>(refused.body), Json(std::string(wynd::UPDATE_REQUIRED_TEXT)));
    // The recovery window's commands still pass through the whole bridge.
    auto state = app.bridge(DispatchApp::request("read_update_state", Json::object(), "update-recovery")).get();
    EXPECT_EQ(std::get<Json>(state.body), Json(REACHED));
}

TEST(UpdateGateBinding, AnUnboundHandlerLeavesCallsUnhandled) {
    auto handler = wynd::commands(std::make_shared<wynd::AppBinding>());
    wynd::shell::Invoke call{DispatchApp::request("developer_menu"),
                             wynd::shell::Responder("developer_menu", [](wynd::shell::InvokeResponse) {})};
    EXPECT_FALSE(handler(call));
}
