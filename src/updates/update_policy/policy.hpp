#pragma once
// The signed update policy: the lowest version each release channel may keep
// running. It travels and is cached as an `Envelope` (the signed `Policy`
// document in Base64 with its minisign signature), and is trusted only after
// `verify` has checked the signature with the updater's verification key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/semver.hpp"

namespace wynd::update_policy {

// The signed wrapper, as fetched and as cached.
struct Envelope {
    std::uint32_t envelope_version = 1;  // `envelopeVersion`
    std::string payload;                 // Base64 of the signed Policy document
    std::string signature;               // Base64 of a minisign signature file's text

    // Compact JSON: {"envelopeVersion":1,"payload":"…","signature":"…"}.
    std::string json() const;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The signed content.
struct Policy {
    std::uint32_t schema_version = 1;             // `schemaVersion`
    std::string channel;
    std::uint64_t revision = 0;
    std::optional<std::string> minimum_version;  // `minimumVersion`; none is JSON null

    // True when there is a minimum that parses and `version` is lower.
    bool blocks(const base::SemVer& version) const;
    // The same for a version text; a text that is not a version is not blocked.
    bool blocks(std::string_view version) const;
    // Called on a newly verified policy with the one held: true when this
    // one is newer, false when it is the same again, otherwise "Policy
    // rollback or conflicting revision rejected.".
    Result<bool> supersedes(const Policy& held) const;
    // Whether `candidate` may be installed over `installed`: anything while
    // `installed` is not blocked; otherwise only a candidate of this policy's
    // channel that it does not block.
    bool permits_update(const base::SemVer& installed, const base::SemVer& candidate) const;

    friend bool operator==(const Policy&, const Policy&) = default;
};

struct Verified {
    Envelope envelope;
    Policy policy;
};

// Envelopes above this size are refused unread.
inline constexpr std::size_t max_envelope_bytes = 16384;

// Checks an envelope's bytes: size, the envelope record, its payload's
// Base64, the key and signature texts, the signature over the payload (both
// minisign algorithms), the policy record, its schema, channel and revision,
// and that its minimum version is on `channel`. The first failure's sentence
// is returned. `key` is the updater settings' Base64 text of a public-key
// file. No side effects.
Result<Verified> verify(std::string_view bytes, std::string_view key, std::string_view channel);

// The cache file for `channel` in the configuration folder.
std::filesystem::path cache_path(const std::filesystem::path& config, std::string_view channel);

// Writes `envelope` to `path` atomically (file and folder synced, 0600),
// creating missing folders. "Policy has no configuration directory." for a
// path without a folder.
Status save(const std::filesystem::path& path, const Envelope& envelope);

}  // namespace wynd::update_policy
