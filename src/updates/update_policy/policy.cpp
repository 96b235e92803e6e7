#include "updates/update_policy/policy.hpp"

#include <limits>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "updates/signing/minisign_key.hpp"
#include "updates/signing/minisign_signature.hpp"

namespace wynd::update_policy {
namespace {

using base::json::Json;

constexpr std::string_view ROLLBACK = "Policy rollback or conflicting revision rejected.";

// Reads a record whose members are exactly `names`, each once.
Result<Json> exact_record(std::string_view text, std::initializer_list<const char*> names) {
    base::json::RecordRule rule;
    for (const char* name : names) rule.declared.emplace_back(name);
    rule.undeclared = base::json::Undeclared::refuse;
    auto record = base::json::parse_record(text, rule);
    if (!record) return record;
    for (const char* name : names) {
        if (!record->contains(name)) return base::fail(std::string("The member \"") + name + "\" is missing.");
    }
    return record;
}

// A whole number within 0..max (a number written with a fraction or an
// exponent is not one).
Result<std::uint64_t> whole_number(const Json& record, const char* name, std::uint64_t max) {
    const auto& value = record.at(name);
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= max) return number;
    }
    return base::fail(std::string("The member \"") + name + "\" must be a whole number from 0 to " +
                      std::to_string(max) + ".");
}

Result<std::string> text_member(const Json& record, const char* name) {
    const auto& value = record.at(name);
    if (!value.is_string()) return base::fail(std::string("The member \"") + name + "\" must be a text.");
    return value.get<std::string>();
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Trims, decodes the Base64 and requires UTF-8 text.
Result<std::string> decoded_text(std::string_view base64, std::string_view what) {
    auto bytes = base::base64_decode(trim(base64));
    if (!bytes) return bytes;
    if (!base::json::is_valid_utf8(*bytes)) return base::fail("The " + std::string(what) + " is not UTF-8 text.");
    return bytes;
}

Result<Envelope> read_envelope(std::string_view bytes) {
    auto record = exact_record(bytes, {"envelopeVersion", "payload", "signature"});
    if (!record) return std::unexpected(record.error());
    Envelope envelope;
    auto version = whole_number(*record, "envelopeVersion", std::numeric_limits<std::uint32_t>::max());
    if (!version) return std::unexpected(version.error());
    envelope.envelope_version = static_cast<std::uint32_t>(*version);
    auto payload = text_member(*record, "payload");
    if (!payload) return std::unexpected(payload.error());
    envelope.payload = std::move(*payload);
    auto signature = text_member(*record, "signature");
    if (!signature) return std::unexpected(signature.error());
    envelope.signature = std::move(*signature);
    return envelope;
}

Result<Policy> read_policy(std::string_view bytes) {
    auto record = exact_record(bytes, {"schemaVersion", "channel", "revision", "minimumVersion"});
    if (!record) return std::unexpected(record.error());
    Policy policy;
    auto schema = whole_number(*record, "schemaVersion", std::numeric_limits<std::uint32_t>::max());
    if (!schema) return std::unexpected(schema.error());
    policy.schema_version = static_cast<std::uint32_t>(*schema);
    auto channel = text_member(*record, "channel");
    if (!channel) return std::unexpected(channel.error());
    policy.channel = std::move(*channel);
    auto revision = whole_number(*record, "revision", std::numeric_limits<std::uint64_t>::max());
    if (!revision) return std::unexpected(revision.error());
    policy.revision = *revision;
    const auto& minimum = record->at("minimumVersion");
    if (minimum.is_string()) {
        policy.minimum_version = minimum.get<std::string>();
    } else if (!minimum.is_null()) {
        return base::fail("The member \"minimumVersion\" must be a text or null.");
    }
    return policy;
}

}  // namespace

std::string Envelope::json() const {
    Json out;
    out["envelopeVersion"] = envelope_version;
    out["payload"] = payload;
    out["signature"] = signature;
    return out.dump();
}

bool Policy::blocks(const base::SemVer& version) const {
    if (!minimum_version) return false;
    const auto minimum = base::SemVer::parse(*minimum_version);
    return minimum && version < *minimum;
}

bool Policy::blocks(std::string_view version) const {
    const auto parsed = base::SemVer::parse(version);
    return parsed && blocks(*parsed);
}

Result<bool> Policy::supersedes(const Policy& held) const {
    if (channel != held.channel || revision < held.revision) return base::fail(std::string(ROLLBACK));
    if (revision > held.revision) return true;
    if (schema_version == held.schema_version && minimum_version == held.minimum_version) return false;
    return base::fail(std::string(ROLLBACK));
}

bool Policy::permits_update(const base::SemVer& installed, const base::SemVer& candidate) const {
    if (!blocks(installed)) return true;
    return candidate.channel() == channel && !blocks(candidate);
}

Result<Verified> verify(std::string_view bytes, std::string_view key, std::string_view channel) {
    if (bytes.size() > max_envelope_bytes) return base::fail("Policy exceeds size limit.");
    auto envelope = read_envelope(bytes);
    if (!envelope) return std::unexpected(envelope.error());
    if (envelope->envelope_version != 1) return base::fail("Unsupported policy envelope.");
    auto payload = base::base64_decode(envelope->payload);
    if (!payload) return std::unexpected(payload.error());

    auto key_file = decoded_text(key, "verification key");
    if (!key_file) return std::unexpected(key_file.error());
    auto public_key = signing::decode_public_key_file(*key_file);
    if (!public_key) return std::unexpected(public_key.error());

    auto signature_file = decoded_text(envelope->signature, "policy signature");
    if (!signature_file) return std::unexpected(signature_file.error());
    auto signature = signing::decode_signature(*signature_file);
    if (!signature) return base::fail(signature.error().message);
    const std::span<const std::uint8_t> signed_bytes(reinterpret_cast<const std::uint8_t*>(payload->data()),
                                                     payload->size());
    if (auto verified = signing::verify(signed_bytes, *signature, *public_key); !verified)
        return base::fail(verified.error().message);

    auto policy = read_policy(*payload);
    if (!policy) return std::unexpected(policy.error());
    if (policy->schema_version != 1 || policy->channel != channel || policy->revision == 0)
        return base::fail("Unsupported policy schema, channel or revision.");
    if (policy->minimum_version) {
        auto minimum = base::SemVer::read(*policy->minimum_version);
        if (!minimum) return std::unexpected(minimum.error());
        if (minimum->channel() != channel) return base::fail("Minimum version belongs to another channel.");
    }
    return Verified{std::move(*envelope), std::move(*policy)};
}

}  // namespace wynd::update_policy
