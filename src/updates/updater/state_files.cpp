#include "updates/updater/state_files.hpp"

#include <algorithm>

#include "base/json.hpp"

namespace wynd::updater {
namespace {

using base::json::Json;

Result<std::string> required_text(const Json& record, const char* name) {
    const auto value = record.find(name);
    if (value == record.end()) return base::fail(std::string("The member \"") + name + "\" is missing.");
    if (!value->is_string()) return base::fail(std::string("The member \"") + name + "\" must be a text.");
    return value->get<std::string>();
}

Result<base::SemVer> beta_version(const Json& value) {
    if (!value.is_string()) return base::fail("The member \"beta\" must be a text.");
    return base::SemVer::read(value.get_ref<const std::string&>());
}

Result<std::optional<std::string>> optional_text(const Json& value, const char* name) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_string()) return base::fail(std::string("The member \"") + name + "\" must be a text or null.");
    return std::optional<std::string>(value.get<std::string>());
}

Result<MigrationPending> pending_from_array(const Json& array) {
    if (array.size() < 2 || array.size() > 3) return base::fail("A pending migration lists two or three values.");
    MigrationPending pending;
    auto beta = beta_version(array[0]);
    if (!beta) return std::unexpected(beta.error());
    pending.beta = std::move(*beta);
    if (!array[1].is_string()) return base::fail("The member \"nightly\" must be a text.");
    pending.nightly = array[1].get<std::string>();
    if (array.size() == 3) {
        auto emergency = optional_text(array[2], "emergency_nightly");
        if (!emergency) return std::unexpected(emergency.error());
        pending.emergency_nightly = std::move(*emergency);
    }
    return pending;
}

Result<MigrationPending> pending_from_object(const base::json::Read& read) {
    const base::json::RecordRule rule{{"beta", "nightly", "emergency_nightly"}, base::json::Undeclared::ignore};
    if (auto checked = base::json::check_record(read, "/Pending", rule); !checked)
        return std::unexpected(checked.error());
    const Json& record = read.value.at("Pending");
    MigrationPending pending;
    const auto beta = record.find("beta");
    if (beta == record.end()) return base::fail("The member \"beta\" is missing.");
    auto version = beta_version(*beta);
    if (!version) return std::unexpected(version.error());
    pending.beta = std::move(*version);
    auto nightly = required_text(record, "nightly");
    if (!nightly) return std::unexpected(nightly.error());
    pending.nightly = std::move(*nightly);
    if (const auto emergency = record.find("emergency_nightly"); emergency != record.end()) {
        auto text = optional_text(*emergency, "emergency_nightly");
        if (!text) return std::unexpected(text.error());
        pending.emergency_nightly = std::move(*text);
    }
    return pending;
}

}  // namespace

Result<InstalledBuild> parse_installed_build(std::string_view text) {
    auto record = base::json::parse_record(text, {{"channel", "version"}, base::json::Undeclared::ignore});
    if (!record) return std::unexpected(record.error());
    auto channel = required_text(*record, "channel");
    if (!channel) return std::unexpected(channel.error());
    auto version = required_text(*record, "version");
    if (!version) return std::unexpected(version.error());
    return InstalledBuild{std::move(*channel), std::move(*version)};
}

std::string installed_build_json(const InstalledBuild& build) {
    Json out;
    out["channel"] = build.channel;
    out["version"] = build.version;
    return out.dump();
}

Result<NightlyMigration> parse_nightly_migration(std::string_view text) {
    auto read = base::json::parse_tracked(text);
    if (!read) return std::unexpected(read.error());
    const Json& value = read->value;
    constexpr std::string_view REFUSED = "The Nightly migration record is not \"Settled\" or a pending migration.";
    if (value.is_string()) {
        if (value.get_ref<const std::string&>() == "Settled") return MigrationSettled{};
        return base::fail(std::string(REFUSED));
    }
    // An externally tagged variant: an object with exactly one member, given once.
    const bool tag_repeated = std::any_of(read->repeated.begin(), read->repeated.end(),
                                          [](const std::string& where) { return where.find('/', 1) == std::string::npos; });
    if (!value.is_object() || value.size() != 1 || tag_repeated) return base::fail(std::string(REFUSED));
    const auto only = value.begin();
    const std::string& tag = only.key();
    const Json& content = only.value();
    if (tag == "Settled" && content.is_null()) return MigrationSettled{};
    if (tag != "Pending") return base::fail(std::string(REFUSED));
    if (content.is_array()) return pending_from_array(content);
    if (content.is_object()) return pending_from_object(*read);
    return base::fail(std::string(REFUSED));
}

std::string nightly_migration_json(const NightlyMigration& migration) {
    if (std::holds_alternative<MigrationSettled>(migration)) return Json("Settled").dump();
    const auto& pending = std::get<MigrationPending>(migration);
    Json members;
    members["beta"] = pending.beta.text();
    members["nightly"] = pending.nightly;
    if (pending.emergency_nightly) members["emergency_nightly"] = *pending.emergency_nightly;
    Json out;
    out["Pending"] = std::move(members);
    return out.dump();
}

}  // namespace wynd::updater
