#include "updates/update_telemetry/telemetry.hpp"

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/clock.hpp"
#include "base/exec/executor.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_proxy/host_post.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::update_telemetry {

namespace {

constexpr std::array<std::pair<Stage, std::string_view>, 3> kStages{{
    {Stage::check, "check"},
    {Stage::download, "download"},
    {Stage::install, "install"},
}};

constexpr std::array<std::pair<Reason, std::string_view>, 7> kReasons{{
    {Reason::feed_unavailable, "feed_unavailable"},
    {Reason::nightly_access_unconfirmed, "nightly_access_unconfirmed"},
    {Reason::no_eligible_update, "no_eligible_update"},
    {Reason::download_error, "download_error"},
    {Reason::signature_invalid, "signature_invalid"},
    {Reason::not_in_applications, "not_in_applications"},
    {Reason::install_error, "install_error"},
}};

// The report's members in their order; `targetVersion` alone may be missing.
constexpr std::array<std::string_view, 10> kMembers{"action",  "stage",          "reason",        "mode",
                                                    "channel", "version",        "installedVersion",
                                                    "targetVersion", "attemptId", "recordedAt"};

std::string_view action_of(Stage stage) {
    switch (stage) {
        case Stage::check: return "check_failed";
        case Stage::download: return "download_failed";
        case Stage::install: return "install_failed";
    }
    return "check_failed";
}

template <class T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<T, std::string_view>, N>& table, const nlohmann::ordered_json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& [item, name] : table) {
        if (name == text) return item;
    }
    return std::nullopt;
}

Result<std::string> text_member(const nlohmann::ordered_json& value, std::string_view name) {
    if (!value.is_string()) return base::fail("The member \"" + std::string(name) + "\" must be a text.");
    return value.get<std::string>();
}

std::uint64_t now_millis() {
    const auto since = base::wall_now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The file's reports: the first 64 valid elements of its array, in order.
std::deque<Failure> load(const std::filesystem::path& path) {
    std::deque<Failure> queue;
    std::ifstream file(path, std::ios::binary);
    if (!file) return queue;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return queue;
    auto read = base::json::parse_tracked(text.str());
    if (!read || !read->value.is_array()) return queue;
    const base::json::RecordRule rule{{kMembers.begin(), kMembers.end()}, base::json::Undeclared::ignore};
    for (std::size_t i = 0; i < read->value.size() && queue.size() < kMaxQueued; ++i) {
        const auto& element = read->value[i];
        if (element.is_object() && !base::json::check_record(*read, "/" + std::to_string(i), element, rule)) continue;
        auto report = Failure::from_json(element);
        if (report) queue.push_back(std::move(*report));
    }
    return queue;
}

void persist(const Delivery& delivery, const std::deque<Failure>& queue) {
    if (auto saved = updater::save_state(delivery.path(), queue_json(queue)); !saved)
        base::write_stderr("Wynd could not persist update telemetry: " + saved.error() + "\n");
}

update_enforcement::Enforcement* enforcement_of(const shell::AppHandle& app) {
    return app.try_state<update_enforcement::Enforcement>();
}

}  // namespace

std::string_view stage_name(Stage stage) {
    for (const auto& [item, name] : kStages) {
        if (item == stage) return name;
    }
    return "check";
}

std::string_view reason_name(Reason reason) {
    for (const auto& [item, name] : kReasons) {
        if (item == reason) return name;
    }
    return "feed_unavailable";
}

nlohmann::ordered_json Failure::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["action"] = action;
    out["stage"] = stage_name(stage);
    out["reason"] = reason_name(reason);
    out["mode"] = mode;
    out["channel"] = channel;
    out["version"] = version;
    out["installedVersion"] = installed_version;
    out["targetVersion"] = target_version ? nlohmann::ordered_json(*target_version) : nlohmann::ordered_json(nullptr);
    out["attemptId"] = attempt_id;
    out["recordedAt"] = recorded_at;
    return out;
}

Result<Failure> Failure::from_json(const nlohmann::ordered_json& value) {
    std::array<const nlohmann::ordered_json*, kMembers.size()> members{};
    if (value.is_array()) {
        if (value.size() != kMembers.size()) return base::fail("A saved update failure needs ten values.");
        for (std::size_t i = 0; i < kMembers.size(); ++i) members[i] = &value[i];
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < kMembers.size(); ++i) {
            const auto found = value.find(std::string(kMembers[i]));
            if (found != value.end()) members[i] = &*found;
        }
    } else {
        return base::fail("A saved update failure must be an object or an array.");
    }
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        if (members[i] == nullptr && kMembers[i] != "targetVersion")
            return base::fail("The member \"" + std::string(kMembers[i]) + "\" is missing.");
    }
    Failure out;
    auto action = text_member(*members[0], kMembers[0]);
    if (!action) return std::unexpected(action.error());
    out.action = std::move(*action);
    const auto stage = lookup(kStages, *members[1]);
    if (!stage) return base::fail("The member \"stage\" is not a known stage.");
    out.stage = *stage;
    const auto reason = lookup(kReasons, *members[2]);
    if (!reason) return base::fail("The member \"reason\" is not a known reason.");
    out.reason = *reason;
    std::string* texts[] = {&out.mode, &out.channel, &out.version, &out.installed_version};
    for (std::size_t i = 0; i < 4; ++i) {
        auto text = text_member(*members[3 + i], kMembers[3 + i]);
        if (!text) return std::unexpected(text.error());
        *texts[i] = std::move(*text);
    }
    if (members[7] != nullptr && !members[7]->is_null()) {
        auto target = text_member(*members[7], kMembers[7]);
        if (!target) return std::unexpected(target.error());
        out.target_version = std::move(*target);
    }
    auto attempt = text_member(*members[8], kMembers[8]);
    if (!attempt) return std::unexpected(attempt.error());
    out.attempt_id = std::move(*attempt);
    if (!members[9]->is_number_unsigned()) return base::fail("The member \"recordedAt\" must be a whole number.");
    out.recorded_at = members[9]->get<std::uint64_t>();
    return out;
}

bool Failure::repeats_required_failure(const Failure& other) const {
    return mode == "mandatory" && other.mode == "mandatory" && stage == other.stage && reason == other.reason &&
           channel == other.channel && installed_version == other.installed_version &&
           target_version == other.target_version;
}

Delivery::Delivery(std::filesystem::path path) : path_(std::move(path)), queue_(load(path_)) {}

std::string queue_json(const std::deque<Failure>& queue) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& report : queue) out.push_back(report.to_json());
    return out.dump();
}

void record(const shell::AppHandle& app, Stage stage, Reason reason, std::string_view channel,
            std::optional<std::string> version, bool mandatory) {
    if (channel != "beta" && channel != "stable" && channel != "nightly") return;
    auto* enforcement = enforcement_of(app);
    if (enforcement == nullptr) return;
    Failure report;
    report.action = action_of(stage);
    report.stage = stage;
    report.reason = reason;
    report.mode = mandatory ? "mandatory" : "ordinary";
    report.channel = std::string(channel);
    report.version = version.value_or(enforcement->running_version);
    report.installed_version = enforcement->running_version;
    report.target_version = std::move(version);
    report.attempt_id = base::uuid_v4();
    report.recorded_at = now_millis();

    auto& delivery = enforcement->telemetry;
    if (auto queue = delivery.queue().lock()) {
        auto& held = **queue;
        bool repeated = false;
        for (const auto& queued : held) {
            if (queued.repeats_required_failure(report)) {
                repeated = true;
                break;
            }
        }
        if (!repeated) {
            while (held.size() >= kMaxQueued) held.pop_front();
            held.push_back(std::move(report));
            persist(delivery, held);
        }
    }
    deliver(app);
}

void deliver(const shell::AppHandle& app) {
    base::Executor::global().spawn_blocking([app] { deliver_now(app); });
}

void deliver_now(const shell::AppHandle& app) {
    auto* enforcement = enforcement_of(app);
    if (enforcement == nullptr) return;
    // Without the runtime's states there is nobody to deliver to yet: the
    // run ends as for a runtime that is not connected.
    if (app.try_state<runtime_proxy::Proxy>() == nullptr || app.try_state<Desktop>() == nullptr) return;
    auto& delivery = enforcement->telemetry;
    const auto run = delivery.flush_lock().acquire();
    for (;;) {
        std::optional<Failure> oldest;
        {
            auto queue = delivery.queue().lock();
            if (!queue || (*queue)->empty()) return;
            oldest = (*queue)->front();
        }
        std::string body = oldest->to_json().dump();
        if (update_enforcement::is_blocked(app)) return;
        auto answer = runtime_proxy::host_post_response(app, "/v1/desktop/update-failure", std::move(body),
                                                        "application/json", std::chrono::seconds(15));
        if (!answer) return;
        const auto status = answer->status();
        if (status == 400 || status == 422) {
            base::write_stderr("Wynd could not deliver an invalid saved update failure.\n");
        } else if (status < 200 || status > 299) {
            return;
        }
        // The queue may have changed while the report was on its way: a
        // newer report can have pushed it out at the limit.
        auto queue = delivery.queue().lock();
        if (!queue) return;
        auto& held = **queue;
        if (!held.empty() && held.front().attempt_id == oldest->attempt_id) {
            held.pop_front();
            persist(delivery, held);
        }
    }
}

}  // namespace wynd::update_telemetry

namespace wynd::updater {

void record_version_failure(const shell::AppHandle& app, update_telemetry::Stage stage,
                            update_telemetry::Reason reason, std::string_view version, bool blocked) {
    if (const auto parsed = base::SemVer::parse(version)) {
        update_telemetry::record(app, stage, reason, parsed->channel(), std::string(version), blocked);
        return;
    }
    update_telemetry::record(app, stage, reason, environment_of(app).build_channel, std::nullopt, blocked);
}

}  // namespace wynd::updater
