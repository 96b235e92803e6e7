#pragma once
// The release feeds: one JSON document per channel describing its latest
// release, and the feed check that turns it into the offer.
//
// A feed answer is an object: `version` (semantic version, required), `url`
// (https address of the archive, required), `signature` (the archive's
// minisign signature, required), `notes` and `pub_date` (texts, optional or
// null). Other members are ignored. An empty answer (status 204) means the
// channel has no release.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/semver.hpp"
#include "base/utf8.hpp"
#include "updates/updater/download_client.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// Largest feed answer read.
inline constexpr std::size_t kMaxFeedBytes = 1 << 20;

// `bytes` as UTF-8 with each ill-formed sequence replaced by U+FFFD.
using base::utf8_lossy;

// Reads one feed answer's release record.
Result<ReleaseRecord> parse_release(std::string_view body);

// The version `channel`'s feed offers, when it is a semantic version the
// channel admits; none for a missing feed, a failed request, a status that
// is not a success, or an answer without a usable `version`.
std::optional<base::SemVer> latest_on(const DownloadClient& client, const nlohmann::ordered_json& registry,
                                std::string_view channel);
std::optional<base::SemVer> latest_on(const DownloadClient& client, std::string_view channel);  // built-in registry

// One feed check of the selected channel (the build channel while the
// update policy blocks this version): the offer when the feed has a release
// the channel admits that is newer than the running version. Checks run one
// at a time; `generation` is the offer generation the check started under.
struct CheckOutcome {
    std::uint64_t generation = 0;
    Result<std::optional<AvailableUpdate>> result;
};
CheckOutcome check_release(const shell::AppHandle& app);

// The check a page asks for: "Automatic updates are unavailable in this
// build." without updates; after the policy check, `check_release`. A
// failure is reported to the pages' state while the check's generation
// holds ("Wynd couldn’t check for updates."); an offer starts its download
// in the background and is answered at once.
Result<std::optional<AvailableUpdate>> check_update(const shell::AppHandle& app);

// The command reply of an offer: {"version", "notes"}.
nlohmann::ordered_json offer_json(const AvailableUpdate& offer);

}  // namespace wynd::updater
