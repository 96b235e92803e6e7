// The headless desktop's privacy model and its control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/privacy.hpp"

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {

namespace {

constexpr std::int32_t kUndecided = -1744;
constexpr std::int32_t kNotRunning = -600;

}  // namespace

HeadlessPrivacy::~HeadlessPrivacy() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
}

bool HeadlessPrivacy::screen_capture_allowed() {
    std::lock_guard lock(mutex_);
    return screen_capture_;
}

bool HeadlessPrivacy::request_screen_capture() {
    std::lock_guard lock(mutex_);
    ++counts_.legacy_requests;
    if (legacy_answer_) screen_capture_ = true;
    return legacy_answer_;
}

void HeadlessPrivacy::probe_screen_capture(std::function<void(platform::ProbeAnswer)> completion) {
    std::optional<platform::ProbeAnswer> answer;
    {
        std::lock_guard lock(mutex_);
        ++counts_.probes;
        answer = probe_.answer;
        if (!answer) held_.push_back(completion);
    }
    if (answer) completion(*answer);
}

std::size_t HeadlessPrivacy::complete_probes(const platform::ProbeAnswer& answer, int times) {
    std::vector<std::function<void(platform::ProbeAnswer)>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
    }
    for (auto& completion : held)
        for (int i = 0; i < times; ++i) completion(answer);
    return held.size();
}

bool HeadlessPrivacy::accessibility_trusted() {
    std::lock_guard lock(mutex_);
    return trusted_;
}

bool HeadlessPrivacy::prompt_accessibility() {
    std::lock_guard lock(mutex_);
    if (trusted_) return true;
    ++counts_.accessibility_prompts;
    if (prompt_answer_) trusted_ = true;
    return trusted_;
}

std::optional<std::string> HeadlessPrivacy::frontmost_bundle_identifier() {
    std::lock_guard lock(mutex_);
    ++counts_.frontmost_queries;
    return frontmost_;
}

std::int32_t HeadlessPrivacy::automation_permission(std::string_view bundle_identifier, bool ask) {
    std::unique_lock lock(mutex_);
    auto status = [&] {
        auto found = automation_.find(bundle_identifier);
        return found == automation_.end() ? kNotRunning : found->second;
    };
    if (!ask || status() != kUndecided) return status();
    ++counts_.automation_prompts;
    ++counts_.automation_waiting;
    changed_.wait(lock, [&] { return ending_ || status() != kUndecided; });
    --counts_.automation_waiting;
    return status();
}

void HeadlessPrivacy::set_screen_capture_allowed(bool allowed) {
    std::lock_guard lock(mutex_);
    screen_capture_ = allowed;
}

void HeadlessPrivacy::set_legacy_answer(bool granted) {
    std::lock_guard lock(mutex_);
    legacy_answer_ = granted;
}

void HeadlessPrivacy::set_probe(ProbeBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(behaviour);
}

void HeadlessPrivacy::set_accessibility_trusted(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
}

void HeadlessPrivacy::set_prompt_answer(bool trusted) {
    std::lock_guard lock(mutex_);
    prompt_answer_ = trusted;
}

void HeadlessPrivacy::set_frontmost(std::optional<std::string> bundle_identifier) {
    std::lock_guard lock(mutex_);
    frontmost_ = std::move(bundle_identifier);
}

void HeadlessPrivacy::set_automation(const std::string& bundle_identifier, std::int32_t status) {
    {
        std::lock_guard lock(mutex_);
        automation_[bundle_identifier] = status;
    }
    changed_.notify_all();
}

void HeadlessPrivacy::answer_automation(const std::string& bundle_identifier, std::int32_t status) {
    set_automation(bundle_identifier, status);
}

HeadlessPrivacy::Counts HeadlessPrivacy::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

namespace control {
namespace {

// A probe answer: "content", "nothing", or {"domain","code","description"}.
std::optional<platform::ProbeAnswer> probe_answer(const Json& value) {
    if (value == "content") return platform::ProbeContent{};
    if (value == "nothing") return platform::ProbeNothing{};
    if (value.is_object() && value.contains("domain") && value["domain"].is_string() && value.contains("code") &&
        value["code"].is_number_integer()) {
        return platform::ProbeError{value["domain"].get<std::string>(), value["code"].get<std::int64_t>(),
                                    value.value("description", std::string())};
    }
    return std::nullopt;
}

std::optional<bool> privacy_flag(const Json& request, const char* name) {
    auto found = request.find(name);
    if (found == request.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

// {"op":"privacy", any of "screenCapture", "legacyAnswer", "probe",
// "trusted", "promptAnswer", "frontmost", "automation"}
std::string set_privacy(HeadlessDesktop& desktop, const Json& request) {
    auto& privacy = desktop.privacy();
    if (request.contains("probe")) {
        const Json& probe = request["probe"];
        if (probe == "hold") {
            privacy.set_probe({std::nullopt});
        } else if (auto answer = probe_answer(probe)) {
            privacy.set_probe({*answer});
        } else {
            return err("\"probe\" must be \"content\", \"nothing\", \"hold\" or {\"domain\",\"code\",\"description\"}.");
        }
    }
    if (auto value = privacy_flag(request, "screenCapture")) privacy.set_screen_capture_allowed(*value);
    if (auto value = privacy_flag(request, "legacyAnswer")) privacy.set_legacy_answer(*value);
    if (auto value = privacy_flag(request, "trusted")) privacy.set_accessibility_trusted(*value);
    if (auto value = privacy_flag(request, "promptAnswer")) privacy.set_prompt_answer(*value);
    if (auto found = request.find("frontmost"); found != request.end()) {
        if (found->is_null()) privacy.set_frontmost(std::nullopt);
        else if (found->is_string()) privacy.set_frontmost(found->get<std::string>());
        else return err("\"frontmost\" must be a text or null.");
    }
    if (auto found = request.find("automation"); found != request.end()) {
        if (!found->is_object()) return err("\"automation\" must map bundle identifiers to statuses.");
        for (const auto& [target, status] : found->items()) {
            if (!status.is_number_integer()) return err("An Automation status must be a whole number.");
            privacy.set_automation(target, status.get<std::int32_t>());
        }
    }
    return ok(nullptr);
}

// {"op":"probe_complete","answer":…,"times":n} -> {"ok":<probes completed>}
std::string probe_complete(HeadlessDesktop& desktop, const Json& request) {
    auto answer = request.contains("answer") ? probe_answer(request["answer"]) : std::nullopt;
    if (!answer) return err("\"answer\" must be \"content\", \"nothing\" or {\"domain\",\"code\",\"description\"}.");
    int times = request.contains("times") && request["times"].is_number_integer() ? request["times"].get<int>() : 1;
    return ok(desktop.privacy().complete_probes(*answer, times));
}

// {"op":"automation_answer","bundleId":…,"status":n}
std::string automation_answer(HeadlessDesktop& desktop, const Json& request) {
    auto target = text(request, "bundleId");
    if (!target || !request.contains("status") || !request["status"].is_number_integer())
        return err("An answer needs \"bundleId\" and a whole-number \"status\".");
    desktop.privacy().answer_automation(*target, request["status"].get<std::int32_t>());
    return ok(nullptr);
}

// {"op":"privacy_counts"} -> {"ok":{"legacyRequests","probes","accessibilityPrompts",
// "automationPrompts","automationWaiting","frontmostQueries"}}
std::string privacy_counts(HeadlessDesktop& desktop, const Json&) {
    auto counts = desktop.privacy().counts();
    return ok(Json{{"legacyRequests", counts.legacy_requests},
                   {"probes", counts.probes},
                   {"accessibilityPrompts", counts.accessibility_prompts},
                   {"automationPrompts", counts.automation_prompts},
                   {"automationWaiting", counts.automation_waiting},
                   {"frontmostQueries", counts.frontmost_queries}});
}

constexpr Operation kPrivacyOperations[] = {
    {"privacy", set_privacy},
    {"probe_complete", probe_complete},
    {"automation_answer", automation_answer},
    {"privacy_counts", privacy_counts},
};

}  // namespace

std::span<const Operation> privacy_operations() { return kPrivacyOperations; }

}  // namespace control
}  // namespace wynd::headless
