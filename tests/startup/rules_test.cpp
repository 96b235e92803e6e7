#include <gtest/gtest.h>

#include "main/startup/run_event_rules.hpp"
#include "runtime/deferred_actions.hpp"

namespace wynd {
namespace {

std::string list_of(const std::vector<DeferredAction>& actions) {
    std::string text;
    for (const auto& action : actions) text += (text.empty() ? "" : ", ") + to_string(action);
    return text;
}

TEST(DeferredActions, ListOverEveryInput) {
    using S = DeferredShow;
    struct Case {
        S show;
        bool overlay, activate, visible;
        std::string expected;
    } cases[] = {
        {S::none, false, false, true, ""},
        {S::none, false, true, true, "ActivateApp"},
        {S::none, true, false, true, "FocusOverlay"},
        {S::none, true, true, true, "ActivateApp"},
        {S::none, true, true, false, ""},
        {S::with_focus, false, false, true, "ShowWindow(focus)"},
        {S::with_focus, false, true, true, "ActivateApp, ShowWindow(focus)"},
        {S::with_focus, true, false, true, "FocusOverlay, ShowWindow(focus)"},
        {S::with_focus, true, true, true, "ActivateApp, ShowWindow(focus)"},
        {S::with_focus, true, true, false, "ShowWindow(focus)"},
        {S::without_focus, true, false, true, "ShowWindow(no focus), FocusOverlay"},
        {S::without_focus, true, true, true, "ShowWindow(no focus), ActivateApp"},
        // The recorded overlay focus picks the row even when hidden frames void O.
        {S::without_focus, true, false, false, "ShowWindow(no focus)"},
        {S::without_focus, true, true, false, "ShowWindow(no focus)"},
        {S::without_focus, false, false, true, "ShowWindow(no focus)"},
        {S::without_focus, false, true, true, "ActivateApp, ShowWindow(focus)"},
        {S::without_focus, false, true, false, "ShowWindow(no focus)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.show) << c.overlay << c.activate << c.visible);
        EXPECT_EQ(list_of(deferred_action_list({c.show, c.overlay, c.activate}, c.visible)), c.expected);
    }
}

TEST(DeferredActions, AFocusedShowIsNeverDowngraded) {
    auto show = DeferredShow::none;
    show = merge_show(show, false);
    EXPECT_EQ(show, DeferredShow::without_focus);
    show = merge_show(show, true);
    show = merge_show(show, false);
    EXPECT_EQ(show, DeferredShow::with_focus);
}

TEST(RunEvents, ExitAndCloseMatrix) {
    using K = RunEventKind;
    struct Case {
        std::string name;
        RunEvent event;
        RunEventFacts facts;
        // prevent, request_quit, hide_main_window, quit_required_update
        bool prevent, quit, hide, required;
    };
    RunEventFacts plain;
    RunEventFacts exited;
    exited.exited = true;
    RunEventFacts switching;
    switching.transitioning = true;
    RunEventFacts suppressed;
    suppressed.suppress_exit = true;
    RunEventFacts empty;
    empty.has_user_window = false;
    RunEventFacts remote;
    remote.remote_current = true;
    RunEventFacts blocked;
    blocked.blocked = true;
    RunEventFacts blocked_exited = blocked;
    blocked_exited.exited = true;

    const Case cases[] = {
        {"exit request, plain", {K::exit_requested}, plain, true, true, false, false},
        {"exit request after the quit", {K::exit_requested}, exited, false, false, false, false},
        {"exit request while switching", {K::exit_requested}, switching, true, false, false, false},
        {"exit request while suppressed", {K::exit_requested}, suppressed, true, false, false, false},
        {"exit request without user windows", {K::exit_requested}, empty, true, false, false, false},
        {"close main", {K::close_requested, "main"}, plain, true, true, false, false},
        {"close main while switching", {K::close_requested, "main"}, switching, false, false, false, false},
        {"close main while suppressed", {K::close_requested, "main"}, suppressed, false, false, false, false},
        {"close main without user windows", {K::close_requested, "main"}, empty, false, false, false, false},
        {"close window hides it", {K::close_requested, "window"}, plain, true, false, true, false},
        {"close window with remote current", {K::close_requested, "window"}, remote, true, false, true, false},
        {"close window while switching", {K::close_requested, "window"}, switching, false, false, false, false},
        {"close overlay quits", {K::close_requested, "overlay"}, plain, true, true, false, false},
        {"close overlay-2 quits", {K::close_requested, "overlay-2"}, plain, true, true, false, false},
        {"close overlay with remote current", {K::close_requested, "overlay"}, remote, false, false, false, false},
        {"close overlay while switching", {K::close_requested, "overlay"}, switching, false, false, false, false},
        {"close overlay without user windows", {K::close_requested, "overlay"}, empty, false, false, false, false},
        {"close keepalive", {K::close_requested, "wynd-keepalive"}, plain, false, false, false, false},
        {"blocked: close recovery", {K::close_requested, "update-recovery"}, blocked, false, false, false, true},
        {"blocked: close window", {K::close_requested, "window"}, blocked, false, false, false, false},
        {"blocked: close overlay", {K::close_requested, "overlay"}, blocked, false, false, false, false},
        {"blocked: exit request", {K::exit_requested}, blocked, true, true, false, false},
        {"blocked: exit request after the quit", {K::exit_requested}, blocked_exited, false, false, false, false},
        {"not blocked: close recovery quits", {K::close_requested, "update-recovery"}, plain, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto effects = decide_run_event(c.event, c.facts);
        EXPECT_EQ(effects.prevent, c.prevent);
        EXPECT_EQ(effects.request_quit, c.quit);
        EXPECT_EQ(effects.hide_main_window, c.hide);
        EXPECT_EQ(effects.quit_required_update, c.required);
    }
}

TEST(RunEvents, OtherEventsGoWhereTheyBelong) {
    RunEventFacts plain;
    RunEventFacts installing;
    installing.hidden_for_install = true;
    EXPECT_TRUE(decide_run_event({RunEventKind::exit}, plain).exit_cleanup);
    EXPECT_TRUE(decide_run_event({RunEventKind::reopen}, plain).activate);
    EXPECT_TRUE(decide_run_event({RunEventKind::opened_urls}, plain).open_links);
    EXPECT_TRUE(decide_run_event({RunEventKind::drag_drop, "window"}, plain).forward_drop);
    const auto main_gone = decide_run_event({RunEventKind::destroyed, "main"}, plain);
    EXPECT_TRUE(main_gone.close_remote_pane && main_gone.note_presence && !main_gone.close_pane_and_forget_window);
    EXPECT_TRUE(decide_run_event({RunEventKind::destroyed, "window"}, plain).close_pane_and_forget_window);
    EXPECT_TRUE(decide_run_event({RunEventKind::focus_changed, "overlay", true}, installing).hide_application);
    EXPECT_FALSE(decide_run_event({RunEventKind::focus_changed, "overlay", false}, installing).hide_application);
    EXPECT_FALSE(decide_run_event({RunEventKind::focus_changed, "overlay", true}, plain).hide_application);
    EXPECT_EQ(decide_run_event({RunEventKind::other}, plain), RunEffects{});
}

}  // namespace
}  // namespace wynd
