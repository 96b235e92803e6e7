#include "runtime/refusal.hpp"

#include <mutex>

namespace wynd::newer_store {

namespace {

Result<std::optional<std::string>> optional_text(const nlohmann::ordered_json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return base::fail(std::string("The member \"") + name + "\" must be a text.");
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<Refusal> Refusal::read(const base::json::Read& read, std::string_view pointer) {
    static const base::json::RecordRule rule{{"savedBy", "files", "history", "needs"}};
    if (auto checked = base::json::check_record(read, pointer, rule); !checked) return base::fail(checked.error());
    const auto& object = read.value.at(nlohmann::ordered_json::json_pointer(std::string(pointer)));
    Refusal refusal;
    if (auto it = object.find("savedBy"); it != object.end() && !it->is_null()) {
        static const base::json::RecordRule saved_rule{{"version", "channel"}};
        std::string inner = std::string(pointer) + "/savedBy";
        if (auto checked = base::json::check_record(read, inner, saved_rule); !checked)
            return base::fail(checked.error());
        auto version = it->find("version");
        auto channel = it->find("channel");
        if (version == it->end() || !version->is_string() || channel == it->end() || !channel->is_string())
            return base::fail("The member \"savedBy\" needs the texts \"version\" and \"channel\".");
        refusal.saved_by = SavedBy{version->get<std::string>(), channel->get<std::string>()};
    }
    for (auto [name, slot] : {std::pair{"files", &refusal.files}, std::pair{"history", &refusal.history},
                              std::pair{"needs", &refusal.needs}}) {
        auto text = optional_text(object, name);
        if (!text) return base::fail(text.error());
        *slot = std::move(*text);
    }
    return refusal;
}

namespace {
std::mutex refused_lock;
std::optional<Refusal> held;
}  // namespace

void record(Refusal refusal) {
    std::lock_guard lock(refused_lock);
    if (!held) held = std::move(refusal);
}

std::optional<Refusal> refused() {
    std::lock_guard lock(refused_lock);
    return held;
}

}  // namespace wynd::newer_store
