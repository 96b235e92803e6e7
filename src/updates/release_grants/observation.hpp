#pragma once
// The runtime's last answer about the signed-in account.
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "updates/release_grants/current.hpp"

namespace wynd::release_grants {

struct Observation {
    enum class Kind { confirmed, signed_out, uncertain };
    Kind kind = Kind::uncertain;
    std::string account_id;  // confirmed only
    Grants grants;           // confirmed only

    static Observation confirmed(std::string account_id, Grants grants) {
        return {Kind::confirmed, std::move(account_id), grants};
    }
    static Observation signed_out() { return {Kind::signed_out, {}, {}}; }
    static Observation uncertain() { return {Kind::uncertain, {}, {}}; }

    // The confirmed grants; all false for the other kinds.
    Grants grants_in_force() const { return kind == Kind::confirmed ? grants : Grants{}; }

    // Whether storing `next` over this observation is a change: another kind;
    // a confirmed one with another account or other grants; an uncertain one
    // always.
    bool changed_by(const Observation& next) const;

    // Reads the runtime's answer: an object tagged by `kind` ("confirmed" with
    // `account_id`, `nightly`, `developer_menu` and `alpha_ui`; "signedOut";
    // "uncertain"), members it does not name ignored; or an array whose first
    // element is "signedOut" or "uncertain". Anything else is refused.
    static Result<Observation> read(std::string_view body);
};

}  // namespace wynd::release_grants
