// The responsiveness monitor's decisions on a clock of our own: each case is
// a script of steps (time passing, monitor passes, probe answers, web
// process deaths, sheet answers, display failures) with the action each step
// must give.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "interface/wynd_window/health_machine.hpp"

namespace wynd::wynd_window::health_machine {
namespace {

using namespace std::chrono_literals;
using Kind = HealthAction::Kind;

struct Step {
    enum Op { Wait, Tick, Hidden, Answer, Died, Close, Failure, Reset, ReloadReset } op;
    std::chrono::milliseconds time{0};  // Wait: how long; Answer: elapsed since the probe
    HealthAction expect{};              // Tick, Hidden, Died
    PromptKind kind = PromptKind::Unresponsive;  // Close
    PromptResponse response = PromptResponse::Later;
    bool closed = true;                 // Close: the answer; Answer: dismissed; Failure: raised
};

Step wait(std::chrono::milliseconds d) { return {Step::Wait, d}; }
Step tick(HealthAction a = {}) { return {Step::Tick, {}, a}; }
Step hidden() { return {Step::Hidden}; }
Step probe(std::uint64_t id) { return tick({Kind::SendProbe, id}); }
Step prompt(PromptKind kind, std::uint64_t id) { return tick({Kind::ShowPrompt, id, kind}); }
Step answer(std::chrono::milliseconds elapsed, bool dismissed) { return {Step::Answer, elapsed, {}, {}, {}, dismissed}; }
Step died(HealthAction a) { return {Step::Died, {}, a}; }
Step close(PromptKind kind, PromptResponse response, bool taken = true) {
    return {Step::Close, {}, {}, kind, response, taken};
}
Step failure(bool raised) { return {Step::Failure, {}, {}, {}, {}, raised}; }

struct Case {
    std::string name;
    std::vector<Step> steps;
};

void run(const Case& c) {
    Instant now{};
    auto state = HealthState::created(now);
    std::uint64_t last_probe = 0, last_prompt = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE(c.name + ", step " + std::to_string(i));
        switch (s.op) {
        case Step::Wait: now += s.time; break;
        case Step::Tick:
        case Step::Hidden: {
            auto got = state.tick(now, s.op == Step::Tick);
            EXPECT_EQ(got, s.expect);
            if (got.kind == Kind::SendProbe) last_probe = got.id;
            if (got.kind == Kind::ShowPrompt) last_prompt = got.id;
            break;
        }
        case Step::Answer: EXPECT_EQ(state.on_probe_answered(last_probe, s.time), s.closed); break;
        case Step::Died: {
            auto got = state.on_probe_terminated(last_probe, now);
            EXPECT_EQ(got, s.expect);
            if (got.kind == Kind::ShowPrompt) last_prompt = got.id;
            break;
        }
        case Step::Close: EXPECT_EQ(state.on_prompt_closed(last_prompt, now, s.kind, s.response), s.closed); break;
        case Step::Failure: {
            auto raised = state.report_display_failure(now);
            EXPECT_EQ(raised.has_value(), s.closed);
            if (raised) last_prompt = *raised;
            break;
        }
        case Step::Reset: state.full_reset(now); break;
        case Step::ReloadReset: state.reload_reset(now); break;
        }
    }
}

constexpr auto U = PromptKind::Unresponsive;
constexpr auto T = PromptKind::Terminated;
constexpr auto D = PromptKind::DisplayFailure;

TEST(HealthMachine, EdgeCases) {
    const std::vector<Case> cases = {
        {"probes wait 10 s after creation",
         {tick(), wait(9999ms), tick(), wait(1ms), probe(1)}},
        {"a page that never answers: one sheet at the first pass 15 s after the probe, no second probe",
         {wait(10s), probe(1), wait(5s), tick(), wait(5s), tick(), wait(4999ms), tick(), wait(1ms), prompt(U, 1),
          wait(5s), tick(), wait(5s), tick()}},
        {"the hung page recovers: the late answer keeps the sheet, a quick one dismisses it",
         {wait(10s), probe(1), wait(15s), prompt(U, 1), answer(20s, false), wait(5s), probe(2),
          answer(2000ms, true), wait(5s), probe(3)}},
        {"an answer just over 2 s keeps the sheet",
         {wait(10s), probe(1), wait(15s), prompt(U, 1), answer(20s, false), wait(5s), probe(2),
          answer(2001ms, false)}},
        {"keep waiting holds sheets for 60 s; a later overdue probe raises it again",
         {wait(10s), probe(1), wait(15s), prompt(U, 1), close(U, PromptResponse::Later), probe(2), wait(15s),
          tick(), wait(44999ms), tick(), wait(1ms), prompt(U, 2)}},
        {"restart is taken only for the current prompt",
         {wait(10s), probe(1), wait(15s), prompt(U, 1), close(D, PromptResponse::Restart, false),
          close(U, PromptResponse::Restart), close(U, PromptResponse::Restart, false)}},
        {"a death during a probe reloads; a second within 30 s brings the Terminated sheet",
         {wait(10s), probe(1), died({Kind::Reload}), tick(), wait(10s), probe(2), wait(19999ms),
          died({Kind::ShowPrompt, 1, T}), wait(5s), tick()}},
        {"a death 30 s after the reload reloads again",
         {wait(10s), probe(1), died({Kind::Reload}), wait(10s), probe(2), wait(20s), died({Kind::Reload})}},
        {"a death of a probe that is no longer out changes nothing",
         {wait(10s), probe(1), hidden(), died({})}},
        {"a death while the Unresponsive sheet is up neither reloads nor raises",
         {wait(10s), probe(1), wait(15s), prompt(U, 1), died({})}},
        {"a display failure waits behind the Unresponsive sheet and comes at the first pass after it",
         {wait(10s), probe(1), wait(15s), prompt(U, 1), failure(false), tick(),
          close(U, PromptResponse::Reload), hidden(), prompt(D, 2)}},
        {"not now holds display-failure sheets for 60 s",
         {failure(true), close(D, PromptResponse::Later), wait(10s), failure(false), probe(1),
          answer(100ms, false), wait(49999ms), probe(2), wait(1ms), prompt(D, 2)}},
        {"restart from the display-failure sheet holds both sheets 10 s",
         {failure(true), close(D, PromptResponse::Restart), failure(false), wait(9999ms), tick(), wait(1ms),
          prompt(D, 2)}},
        {"a hidden window forgets its probe; shown again the next pass probes at once",
         {wait(20s), probe(1), hidden(), wait(5s), probe(2)}},
        {"the display-failure and Terminated sheets stop probing",
         {failure(true), wait(20s), tick(), tick()}},
        {"a full reset clears the prompt, the holds and the reload memory; ids keep counting",
         {wait(10s), probe(1), died({Kind::Reload}), wait(10s), probe(2), {Step::Reset}, wait(10s), probe(3),
          died({Kind::Reload})}},
        {"a reload reset keeps the time of the last termination reload",
         {wait(10s), probe(1), died({Kind::Reload}), {Step::ReloadReset}, wait(10s), probe(2),
          died({Kind::ShowPrompt, 1, T})}},
    };
    for (const auto& c : cases) run(c);
}

}  // namespace
}  // namespace wynd::wynd_window::health_machine
