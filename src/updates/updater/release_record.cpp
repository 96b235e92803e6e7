#include "updates/updater/feed.hpp"

#include "base/json.hpp"

// The feed answer's reading, apart from the feed check so that it builds on
// its own (the fuzz target reads answers without the application).
namespace wynd::updater {

namespace {

std::optional<std::string> optional_text(const nlohmann::ordered_json& record, const char* member, std::string& error) {
    const auto value = record.find(member);
    if (value == record.end() || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
        error = std::string("The update feed's \"") + member + "\" is not a text.";
        return std::nullopt;
    }
    return value->get<std::string>();
}

}  // namespace

Result<ReleaseRecord> parse_release(std::string_view body) {
    auto parsed = base::json::parse_record(
        utf8_lossy(body), {{"version", "url", "signature", "notes", "pub_date"}, base::json::Undeclared::ignore});
    if (!parsed) return base::fail("The update feed's answer could not be read: " + parsed.error());
    const auto& value = *parsed;
    ReleaseRecord record;
    for (auto [member, target] : {std::pair{"version", &record.version}, std::pair{"url", &record.url},
                                  std::pair{"signature", &record.signature}}) {
        const auto found = value.find(member);
        if (found == value.end() || !found->is_string())
            return base::fail(std::string("The update feed's answer has no \"") + member + "\" text.");
        *target = found->get<std::string>();
    }
    if (!base::SemVer::parse(record.version)) return base::fail("The update feed's version is not a semantic version.");
    if (!allowed_download_url(record.url)) return base::fail("The update feed's download address is not HTTPS.");
    std::string error;
    record.notes = optional_text(value, "notes", error);
    record.pub_date = optional_text(value, "pub_date", error);
    if (!error.empty()) return base::fail(error);
    return record;
}

}  // namespace wynd::updater
