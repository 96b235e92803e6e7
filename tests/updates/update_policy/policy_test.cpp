// The signed update policy: verification step by step on envelopes signed at
// test time with the real `minisign`, the three questions asked of a verified
// policy, and the cache file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "updates/signing/minisign_key.hpp"
#include "updates/update_policy/policy.hpp"

namespace wynd::update_policy {
namespace {

using wynd::testing::MinisignPair;
using Json = nlohmann::ordered_json;
using base::SemVer;

std::string policy_json(const std::string& channel, const std::string& revision, const std::string& minimum,
                        const std::string& schema = "1") {
    return R"({"schemaVersion":)" + schema + R"(,"channel":")" + channel + R"(","revision":)" + revision +
           R"(,"minimumVersion":)" + minimum + "}";
}

// An envelope's members as text, to be put together in any order or shape.
struct Parts {
    std::string version = "1";
    std::string payload;
    std::string signature;
    std::string json() const {
        return R"({"envelopeVersion":)" + version + R"(,"payload":")" + payload + R"(","signature":")" + signature +
               R"("})";
    }
};

class PolicyVerification : public ::testing::Test {
protected:
    Parts signed_parts(const std::string& policy, bool legacy = false) const {
        return Parts{"1", base::base64_encode(policy), base::base64_encode(keys.sign(policy, legacy))};
    }

    MinisignPair keys;
};

TEST_F(PolicyVerification, EachStepRefusesWithItsText) {
    const std::string good = policy_json("stable", "7", R"("1.4.0")");
    const Parts parts = signed_parts(good);
    const std::string envelope = parts.json();
    ASSERT_TRUE(parts.payload.ends_with('=')) << "the trailing-bits row needs a padded payload";
    const std::string key = keys.settings_key();
    const MinisignPair other;
    const auto other_id = signing::decode_public_key_file(other.public_file()).value().key_id_hex();
    const auto signer_id = signing::decode_public_key_file(keys.public_file()).value().key_id_hex();

    // Envelopes padded with trailing white space to an exact size.
    const auto padded = [&](std::size_t size) { return envelope + std::string(size - envelope.size(), ' '); };
    const auto with = [&](auto edit) {
        Parts p = parts;
        edit(p);
        return p.json();
    };
    const std::string reader = "the JSON reader's own text";
    const std::string base64 = "The text is not valid Base64.";
    const std::string schema = "Unsupported policy schema, channel or revision.";
    const std::string other_channel = "Minimum version belongs to another channel.";

    struct Case {
        std::string name;
        std::string bytes;
        std::string channel = "stable";
        std::string key;  // empty: the pair's key
        std::string error;  // empty: verifies
    } cases[] = {
        {"16,384 bytes", padded(16384)},
        {"16,385 bytes", padded(16385), "stable", "", "Policy exceeds size limit."},
        {"a second JSON value", envelope + " {}", "stable", "", reader},
        {"an extra envelope field", envelope.substr(0, envelope.size() - 1) + R"(,"note":"x"})", "stable", "",
         R"(The member "note" is not allowed here.)"},
        {"a repeated envelope field", envelope.substr(0, envelope.size() - 1) + R"(,"envelopeVersion":1})", "stable",
         "", R"(The member "envelopeVersion" occurs more than once.)"},
        {"a missing envelope field", R"({"envelopeVersion":1,"payload":")" + parts.payload + R"("})", "stable", "",
         R"(The member "signature" is missing.)"},
        {"envelopeVersion 2", with([](Parts& p) { p.version = "2"; }), "stable", "", "Unsupported policy envelope."},
        {"envelopeVersion 1.0", with([](Parts& p) { p.version = "1.0"; }), "stable", "",
         R"(The member "envelopeVersion" must be a whole number from 0 to 4294967295.)"},
        {"envelopeVersion 2^32", with([](Parts& p) { p.version = "4294967296"; }), "stable", "",
         R"(The member "envelopeVersion" must be a whole number from 0 to 4294967295.)"},
        {"payload without its padding",
         with([](Parts& p) { p.payload.erase(p.payload.find_last_not_of('=') + 1); }), "stable", "", base64},
        {"payload with non-canonical trailing bits",
         with([](Parts& p) {
             // The last character before the padding carries unused low
             // bits, zero in the canonical form: set the lowest.
             const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
             const auto last = p.payload.find_last_not_of('=');
             p.payload[last] = alphabet[alphabet.find(p.payload[last]) + 1];
         }),
         "stable", "", base64},
        {"payload with URL-safe characters", with([](Parts& p) { p.payload[0] = '-'; p.payload[1] = '_'; }),
         "stable", "", base64},
        {"a wrong key", envelope, "stable", other.settings_key(),
         "The signature was made with key " + signer_id + ", not with the verification key " + other_id + "."},
        {"a key that is not Base64", envelope, "stable", "not base64!", base64},
        {"a key that is not UTF-8", envelope, "stable", base::base64_encode("\xff\xfe"),
         "The verification key is not UTF-8 text."},
        {"key text with surrounding newlines and spaces", envelope, "stable", "\n  " + key + "  \n"},
        {"signature text with surrounding newlines and spaces",
         with([](Parts& p) { p.signature = "\\n  " + p.signature + " \\n"; })},
        {"a legacy signature", signed_parts(good, true).json()},
        {"payload changed after signing",
         with([&](Parts& p) { p.payload = base::base64_encode(policy_json("stable", "7", "null")); }), "stable", "",
         "The signature does not match the data."},
        {"a signature that is not a minisign file",
         with([](Parts& p) { p.signature = base::base64_encode("untrusted comment: x\n"); }), "stable", "",
         "The signature is incomplete: it needs four lines."},
        {"another channel", envelope, "beta", "", schema},
        {"revision 0", signed_parts(policy_json("stable", "0", "null")).json(), "stable", "", schema},
        {"schemaVersion 2", signed_parts(policy_json("stable", "7", "null", "2")).json(), "stable", "", schema},
        {"a float revision", signed_parts(policy_json("stable", "7.0", "null")).json(), "stable", "",
         R"(The member "revision" must be a whole number from 0 to 18446744073709551615.)"},
        {"a negative revision", signed_parts(policy_json("stable", "-7", "null")).json(), "stable", "",
         R"(The member "revision" must be a whole number from 0 to 18446744073709551615.)"},
        {"an undeclared policy field",
         signed_parts(R"({"schemaVersion":1,"channel":"stable","revision":7,"minimumVersion":null,"x":1})").json(),
         "stable", "", R"(The member "x" is not allowed here.)"},
        {"minimumVersion missing", signed_parts(R"({"schemaVersion":1,"channel":"stable","revision":7})").json(),
         "stable", "", R"(The member "minimumVersion" is missing.)"},
        {"minimumVersion null", signed_parts(policy_json("stable", "7", "null")).json()},
        {"minimumVersion not a version", signed_parts(policy_json("stable", "7", R"("1.4")")).json(), "stable", "",
         R"("1.4" is not a semantic version.)"},
        {"stable with 2.0.0-beta.1", signed_parts(policy_json("stable", "7", R"("2.0.0-beta.1")")).json(), "stable",
         "", other_channel},
        {"beta with 2.0.0-beta.1", signed_parts(policy_json("beta", "7", R"("2.0.0-beta.1")")).json(), "beta"},
        {"beta with 2.0.0", signed_parts(policy_json("beta", "7", R"("2.0.0")")).json(), "beta", "", other_channel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verify(c.bytes, c.key.empty() ? key : c.key, c.channel);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error();
            continue;
        }
        ASSERT_FALSE(result);
        if (c.error == reader) {
            // Refused at the envelope's reading, with the reader's sentence.
            EXPECT_EQ(result.error(), base::json::parse_value(c.bytes).error());
        } else {
            EXPECT_EQ(result.error(), c.error);
        }
    }

    const auto verified = verify(envelope, key, "stable").value();
    EXPECT_EQ(verified.envelope, (Envelope{1, parts.payload, parts.signature}));
    EXPECT_EQ(verified.policy, (Policy{1, "stable", 7, "1.4.0"}));
    EXPECT_EQ(verified.envelope.json(), envelope);
}

Policy policy(std::string channel, std::uint64_t revision, std::optional<std::string> minimum) {
    return Policy{1, std::move(channel), revision, std::move(minimum)};
}

base::SemVer v(const char* text) { return base::SemVer::parse(text).value(); }

TEST(PolicyQuestions, BlocksSupersedesAndPermits) {
    const auto minimum = policy("stable", 5, "1.4.0");
    const std::pair<const char*, bool> blocked[] = {
        {"1.3.9", true}, {"1.4.0-beta.1", true}, {"1.4.0", false}, {"1.4.0+1", false}, {"2.0.0", false},
    };
    for (const auto& [version, blocks] : blocked) {
        EXPECT_EQ(minimum.blocks(v(version)), blocks) << version;
        EXPECT_EQ(minimum.blocks(std::string_view(version)), blocks) << version;
    }
    EXPECT_FALSE(policy("stable", 5, std::nullopt).blocks(v("0.0.1")));
    EXPECT_FALSE(policy("stable", 5, "not a version").blocks(v("0.0.1")));
    EXPECT_FALSE(minimum.blocks(std::string_view("not a version")));

    const std::string rollback = "Policy rollback or conflicting revision rejected.";
    struct Supersede {
        const char* name;
        Policy fresh;
        std::optional<bool> result;  // none: the rollback error
    } supersedes[] = {
        {"higher revision", policy("stable", 6, "1.0.0"), true},
        {"the same policy again", policy("stable", 5, "1.4.0"), false},
        {"the same revision without the minimum", policy("stable", 5, std::nullopt), std::nullopt},
        {"the same revision with another minimum", policy("stable", 5, "1.5.0"), std::nullopt},
        {"the same revision with another schema", Policy{2, "stable", 5, "1.4.0"}, std::nullopt},
        {"a lower revision", policy("stable", 4, "1.4.0"), std::nullopt},
        {"another channel", policy("beta", 9, "1.4.0-beta.1"), std::nullopt},
    };
    for (const auto& c : supersedes) {
        SCOPED_TRACE(c.name);
        const auto result = c.fresh.supersedes(minimum);
        if (c.result) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, *c.result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), rollback);
        }
    }
    EXPECT_FALSE(policy("stable", 5, std::nullopt).supersedes(policy("stable", 5, std::nullopt)).value());

    struct Permit {
        const char* installed;
        const char* candidate;
        bool permitted;
    } permits[] = {
        {"1.3.0", "1.5.0", true},          {"1.3.0", "1.3.9", false}, {"1.3.0", "1.5.0-beta.1", false},
        {"1.3.0", "1.4.0", true},          {"1.4.0", "1.0.0", true},  {"1.4.0", "1.5.0-beta.1", true},
        {"1.4.0", "0.1.0-nightly.3", true},
    };
    for (const auto& c : permits)
        EXPECT_EQ(minimum.permits_update(v(c.installed), v(c.candidate)), c.permitted)
            << c.installed << " -> " << c.candidate;
}

TEST(PolicyCache, SavesTheCompactEnvelopeOwnerOnly) {
    wynd::testing::TempDir dir;
    const auto path = cache_path(dir.path() / "config" / "missing", "stable");
    EXPECT_EQ(path.filename(), "update-policy-stable.json");
    const Envelope envelope{1, "eyJ9", "dW50cnVzdGVk"};
    ASSERT_TRUE(save(path, envelope));
    EXPECT_EQ(wynd::testing::read_whole_file(path), R"({"envelopeVersion":1,"payload":"eyJ9","signature":"dW50cnVzdGVk"})");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

}  // namespace
}  // namespace wynd::update_policy
