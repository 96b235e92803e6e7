#include "interface/wynd_window/health_machine.hpp"

#include <chrono>

namespace wynd::wynd_window::health_machine {
namespace {

using std::chrono::seconds;

constexpr auto HOLD = seconds(10);
constexpr auto LATER_HOLD = seconds(60);
constexpr auto PROBE_DEADLINE = seconds(15);
constexpr auto TERMINATION_WINDOW = seconds(30);
constexpr auto QUICK_ANSWER = seconds(2);

bool reached(const std::optional<Instant>& until, Instant now) { return !until || now >= *until; }

}  // namespace

HealthState HealthState::created(Instant now) {
    HealthState state;
    state.probe_hold_until = now + HOLD;
    return state;
}

void HealthState::full_reset(Instant now) {
    last_termination_reload.reset();
    reload_reset(now);
}

void HealthState::reload_reset(Instant now) {
    prompt_hold_until.reset();
    failure_hold_until.reset();
    probe_hold_until = now + HOLD;
    probe_sent_at.reset();
    prompt_kind.reset();
    failure_pending = false;
}

void HealthState::first_show_hold(Instant now) { probe_hold_until = now + HOLD; }

std::uint64_t HealthState::raise(PromptKind kind) {
    prompt_id = next_prompt_id++;
    prompt_kind = kind;
    return prompt_id;
}

HealthAction HealthState::tick(Instant now, bool visible) {
    if (!visible) {
        probe_sent_at.reset();
        return HealthAction::nothing();
    }
    if (failure_pending && !prompt_kind && reached(failure_hold_until, now))
        return {HealthAction::Kind::ShowPrompt, raise(PromptKind::DisplayFailure), PromptKind::DisplayFailure};
    if (probe_hold_until && now < *probe_hold_until) return HealthAction::nothing();
    if (!probe_sent_at) {
        if (prompt_kind == PromptKind::DisplayFailure || prompt_kind == PromptKind::Terminated)
            return HealthAction::nothing();
        probe_id = next_probe_id++;
        probe_sent_at = now;
        return {HealthAction::Kind::SendProbe, probe_id};
    }
    // Whole seconds elapsed: 14.999 s is still 14.
    if (std::chrono::duration_cast<seconds>(now - *probe_sent_at) < PROBE_DEADLINE) return HealthAction::nothing();
    if (!prompt_kind && reached(prompt_hold_until, now))
        return {HealthAction::Kind::ShowPrompt, raise(PromptKind::Unresponsive), PromptKind::Unresponsive};
    return HealthAction::nothing();
}

HealthAction HealthState::on_probe_terminated(std::uint64_t id, Instant now) {
    if (!probe_sent_at || probe_id != id) return HealthAction::nothing();
    probe_sent_at.reset();
    if (prompt_hold_until && now < *prompt_hold_until) return HealthAction::nothing();
    if (last_termination_reload && now - *last_termination_reload < TERMINATION_WINDOW) {
        if (prompt_kind) return HealthAction::nothing();
        return {HealthAction::Kind::ShowPrompt, raise(PromptKind::Terminated), PromptKind::Terminated};
    }
    if (prompt_kind) return HealthAction::nothing();
    last_termination_reload = now;
    probe_hold_until = now + HOLD;
    return {HealthAction::Kind::Reload};
}

bool HealthState::on_prompt_closed(std::uint64_t id, Instant now, PromptKind kind, PromptResponse response) {
    if (!prompt_current(id, kind)) return false;
    prompt_kind.reset();
    probe_sent_at.reset();
    switch (response) {
    case PromptResponse::Later:
        if (kind == PromptKind::DisplayFailure) {
            failure_pending = false;
            failure_hold_until = now + LATER_HOLD;
        } else {
            prompt_hold_until = now + LATER_HOLD;
        }
        break;
    case PromptResponse::Restart:
        if (kind == PromptKind::DisplayFailure) failure_pending = false;
        prompt_hold_until = now + HOLD;
        failure_hold_until = now + HOLD;
        break;
    case PromptResponse::Reload:
        break;
    }
    return true;
}

std::optional<std::uint64_t> HealthState::report_display_failure(Instant now) {
    failure_pending = true;
    if (prompt_kind || !reached(failure_hold_until, now)) return std::nullopt;
    return raise(PromptKind::DisplayFailure);
}

bool HealthState::on_probe_answered(std::uint64_t id, base::Clock::duration elapsed) {
    forget_probe(id);
    if (prompt_kind != PromptKind::Unresponsive || elapsed > QUICK_ANSWER) return false;
    prompt_kind.reset();
    return true;
}

void HealthState::forget_probe(std::uint64_t id) {
    if (probe_sent_at && probe_id == id) probe_sent_at.reset();
}

void HealthState::cancel_prompt(std::uint64_t id, PromptKind kind) {
    if (prompt_current(id, kind)) prompt_kind.reset();
}

bool HealthState::prompt_current(std::uint64_t id, PromptKind kind) const {
    return prompt_kind == kind && prompt_id == id;
}

}  // namespace wynd::wynd_window::health_machine
