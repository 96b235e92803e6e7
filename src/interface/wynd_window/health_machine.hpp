#pragma once
// The decisions of the main window's responsiveness monitor, apart from any
// window: when to probe the page, when a probe is overdue, when a dead web
// process earns a reload or a sheet, and what a sheet's answer changes. The
// monitor (interface/wynd_window/health.hpp) feeds it the clock, the window's
// visibility, probe answers and sheet answers and carries out its actions.

#include <cstdint>
#include <optional>

#include "base/clock.hpp"

namespace wynd::wynd_window::health_machine {

using Instant = base::Clock::time_point;

enum class PromptKind { DisplayFailure, Unresponsive, Terminated };
// A sheet closed by other means than its buttons counts as Reload.
enum class PromptResponse { Later, Restart, Reload };

struct HealthAction {
    enum class Kind { Nothing, SendProbe, Reload, ShowPrompt, DismissPrompt };
    Kind kind = Kind::Nothing;
    std::uint64_t id = 0;                       // probe id or prompt id
    PromptKind prompt = PromptKind::Unresponsive;  // for ShowPrompt

    static HealthAction nothing() { return {}; }
    friend bool operator==(const HealthAction&, const HealthAction&) = default;
};

struct HealthState {
    std::optional<Instant> last_termination_reload;
    std::optional<Instant> prompt_hold_until;
    std::optional<Instant> failure_hold_until;
    std::optional<Instant> probe_hold_until;
    std::uint64_t probe_id = 0;
    std::optional<Instant> probe_sent_at;
    std::uint64_t prompt_id = 0;
    std::optional<PromptKind> prompt_kind;
    std::uint64_t next_probe_id = 1;
    std::uint64_t next_prompt_id = 1;
    bool failure_pending = false;

    // A fresh state: probes held for 10 s from `now`.
    static HealthState created(Instant now);

    // After a build, a destruction or a shutdown: holds, probe, prompt and
    // the pending failure go; probes wait 10 s; the counters stay.
    void full_reset(Instant now);
    // As the full reset, but the time of the last termination reload stays.
    void reload_reset(Instant now);
    // The first show of the process: probes wait 10 s.
    void first_show_hold(Instant now);

    // One monitor pass.
    HealthAction tick(Instant now, bool visible);
    // The web process died while probe `id` was out.
    HealthAction on_probe_terminated(std::uint64_t id, Instant now);
    // The sheet `id` of `kind` was answered; false when it is not the
    // current prompt (nothing changes then).
    bool on_prompt_closed(std::uint64_t id, Instant now, PromptKind kind, PromptResponse response);
    // The page reported that it cannot display itself; the prompt id to show
    // when a display-failure sheet is to come up now.
    std::optional<std::uint64_t> report_display_failure(Instant now);
    // A probe answered `elapsed` after it was sent: true when the
    // Unresponsive sheet is to be dismissed (the prompt is cleared).
    bool on_probe_answered(std::uint64_t id, base::Clock::duration elapsed);
    // Forgets the outstanding probe when it is `id`.
    void forget_probe(std::uint64_t id);
    // Clears the prompt when it is still `id` of `kind` (a sheet that could
    // not be presented).
    void cancel_prompt(std::uint64_t id, PromptKind kind);
    // Whether the prompt `id` of `kind` is still asked for.
    bool prompt_current(std::uint64_t id, PromptKind kind) const;

private:
    std::uint64_t raise(PromptKind kind);
};

}  // namespace wynd::wynd_window::health_machine
