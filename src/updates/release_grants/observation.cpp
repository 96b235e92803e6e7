#include "updates/release_grants/observation.hpp"

#include "base/json.hpp"

namespace wynd::release_grants {

bool Observation::changed_by(const Observation& next) const {
    if (kind != next.kind) return true;
    switch (kind) {
        case Kind::confirmed: return account_id != next.account_id || grants != next.grants;
        case Kind::signed_out: return false;
        case Kind::uncertain: return true;
    }
    return true;
}

namespace {

Result<Observation> plain_kind(const nlohmann::ordered_json& tag) {
    if (tag == "signedOut") return Observation::signed_out();
    if (tag == "uncertain") return Observation::uncertain();
    return base::fail("The release grants answer has an unknown kind.");
}

Result<bool> flag(const nlohmann::ordered_json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_boolean())
        return base::fail(std::string("The release grants answer needs the boolean \"") + name + "\".");
    return it->get<bool>();
}

}  // namespace

Result<Observation> Observation::read(std::string_view body) {
    auto read = base::json::parse_tracked(body);
    if (!read) return base::fail(read.error());
    const auto& value = read->value;
    if (value.is_array()) {
        if (value.empty() || !value[0].is_string()) return base::fail("The release grants answer has no kind.");
        return plain_kind(value[0]);
    }
    static const base::json::RecordRule kind_rule{{"kind"}};
    if (auto checked = base::json::check_record(*read, "", kind_rule); !checked) return base::fail(checked.error());
    auto tag = value.find("kind");
    if (tag == value.end() || !tag->is_string()) return base::fail("The release grants answer has no kind.");
    if (*tag != "confirmed") return plain_kind(*tag);

    static const base::json::RecordRule confirmed_rule{{"kind", "account_id", "nightly", "developer_menu", "alpha_ui"}};
    if (auto checked = base::json::check_record(*read, "", confirmed_rule); !checked)
        return base::fail(checked.error());
    auto account = value.find("account_id");
    if (account == value.end() || !account->is_string())
        return base::fail("The release grants answer needs the text \"account_id\".");
    auto nightly = flag(value, "nightly");
    if (!nightly) return base::fail(nightly.error());
    auto developer_menu = flag(value, "developer_menu");
    if (!developer_menu) return base::fail(developer_menu.error());
    auto alpha_ui = flag(value, "alpha_ui");
    if (!alpha_ui) return base::fail(alpha_ui.error());
    return Observation::confirmed(account->get<std::string>(), Grants{*nightly, *developer_menu, *alpha_ui});
}

}  // namespace wynd::release_grants
