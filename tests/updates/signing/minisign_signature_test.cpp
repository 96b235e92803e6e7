// Our minisign verifier against the real tool: one table of keys, signature
// files in many states, trusted comments and version fields, every file made
// at test time with `minisign` and checked with `minisign -V` as well.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "common/minisign.hpp"
#include "updates/signing/minisign_key.hpp"
#include "updates/signing/minisign_signature.hpp"

namespace wynd::signing {
namespace {

namespace fs = std::filesystem;
using wynd::testing::MinisignPair;
using wynd::testing::read_whole_file;
using wynd::testing::run_minisign;
using wynd::testing::write_whole_file;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// Changes the decoded bytes of the signature line with `edit`.
std::string edit_signature_line(const std::string& signature, void (*edit)(std::string&)) {
    auto lines = split_lines(signature);
    auto packed = base::base64_decode(lines[1]).value();
    edit(packed);
    lines[1] = base::base64_encode(packed);
    return join_lines(lines);
}

// A public-key file with `with_id`'s key id and `material`'s key.
std::string mixed_public_file(const MinisignPair& with_id, const MinisignPair& material) {
    const auto id = decode_public_key_file(with_id.public_file()).value();
    auto key = decode_public_key_file(material.public_file()).value();
    key.key_id = id.key_id;
    const auto raw = key.bytes();
    return "untrusted comment: minisign public key " + key.key_id_hex() + "\n" +
           base::base64_encode(std::string(raw.begin(), raw.end())) + "\n";
}

enum class KeyUsed { right, other, same_id_other_material };
enum class State { ed_prehashed, ed_legacy, message_flipped, signature_flipped, algorithm_ex, truncated_line, crlf,
                   fifth_line, missing_prefix, space_around_base64 };
enum class Comment { intact, changed };
enum class Version { equal, missing, repeated, other };

constexpr const char* kVersion = "1.2.3";

std::string trusted_comment(Version version) {
    const std::string base = "timestamp:1700000000\tfile:Wynd.app.tar.gz";
    switch (version) {
        case Version::equal: return base + "\tversion:1.2.3";
        case Version::missing: return base;
        case Version::repeated: return base + "\tversion:1.2.3\tversion:1.2.3";
        case Version::other: return base + "\tversion:1.2.2";
    }
    return base;
}

TEST(MinisignSignature, TamperMatrixAgreesWithTheToolAndBindsTheVersion) {
    const MinisignPair pair;
    const MinisignPair other;
    const std::string message = [] {
        std::string m;
        for (int i = 0; i < 5000; ++i) m += static_cast<char>(i * 131 % 251);
        return m;
    }();
    const std::string key_files[] = {pair.public_file(), other.public_file(), mixed_public_file(pair, other)};
    const fs::path dir = pair.folder();
    for (int k = 0; k < 3; ++k) write_whole_file(dir / ("key-" + std::to_string(k) + ".pub"), key_files[k]);

    int cases = 0;
    for (auto version : {Version::equal, Version::missing, Version::repeated, Version::other}) {
        const std::string prehashed = pair.sign(message, false, trusted_comment(version));
        const std::string legacy = pair.sign(message, true, trusted_comment(version));
        for (auto state : {State::ed_prehashed, State::ed_legacy, State::message_flipped, State::signature_flipped,
                           State::algorithm_ex, State::truncated_line, State::crlf, State::fifth_line,
                           State::missing_prefix, State::space_around_base64}) {
            std::string signed_message = message;
            std::string signature = prehashed;
            switch (state) {
                case State::ed_prehashed: break;
                case State::ed_legacy: signature = legacy; break;
                case State::message_flipped: signed_message[1234] ^= 0x01; break;
                case State::signature_flipped:
                    signature = edit_signature_line(signature, [](std::string& b) { b[40] ^= 0x20; });
                    break;
                case State::algorithm_ex:
                    signature = edit_signature_line(signature, [](std::string& b) { b[1] = 'x'; });
                    break;
                case State::truncated_line: {
                    auto lines = split_lines(signature);
                    lines[1].resize(lines[1].size() - 4);
                    signature = join_lines(lines);
                    break;
                }
                case State::crlf: {
                    std::string crlf;
                    for (char c : signature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                    signature = crlf;
                    break;
                }
                case State::fifth_line: signature += "a fifth line\n"; break;
                case State::missing_prefix: {
                    auto lines = split_lines(signature);
                    lines[0] = lines[0].substr(std::string("untrusted comment: ").size());
                    signature = join_lines(lines);
                    break;
                }
                case State::space_around_base64: {
                    auto lines = split_lines(signature);
                    lines[1] = " " + lines[1] + " ";
                    signature = join_lines(lines);
                    break;
                }
            }
            for (auto comment : {Comment::intact, Comment::changed}) {
                std::string final_signature = signature;
                if (comment == Comment::changed) {
                    const auto at = final_signature.find("timestamp:1700000000");
                    ASSERT_NE(at, std::string::npos);
                    final_signature[at + std::string("timestamp:170000000").size()] = '1';
                }
                for (int k = 0; k < 3; ++k) {
                    const auto used = static_cast<KeyUsed>(k);
                    SCOPED_TRACE("version " + std::to_string(static_cast<int>(version)) + ", state " +
                                 std::to_string(static_cast<int>(state)) + ", comment " +
                                 std::to_string(static_cast<int>(comment)) + ", key " + std::to_string(k));
                    ++cases;
                    const bool crypto_expected =
                        used == KeyUsed::right && comment == Comment::intact &&
                        (state == State::ed_prehashed || state == State::ed_legacy || state == State::crlf ||
                         state == State::fifth_line);

                    // The tool's verdict on the same files.
                    write_whole_file(dir / "m", signed_message);
                    write_whole_file(dir / "m.minisig", final_signature);
                    const int tool = run_minisign({"-V", "-q", "-p", (dir / ("key-" + std::to_string(k) + ".pub")).string(),
                                                   "-m", (dir / "m").string(), "-x", (dir / "m.minisig").string()});
                    ASSERT_NE(tool, 127) << "minisign is not installed";
                    EXPECT_EQ(tool == 0, crypto_expected) << "minisign -V exit status " << tool;

                    const auto key = decode_public_key_file(key_files[k]).value();
                    const auto ours = verify(bytes_of(signed_message), final_signature, key);
                    EXPECT_EQ(ours.has_value(), crypto_expected) << (ours ? *ours : ours.error().message);
                    if (!ours) {
                        EXPECT_TRUE(ours.error().is_signature_error()) << ours.error().message;
                    }
                    if (ours) {
                        EXPECT_EQ(*ours, trusted_comment(version));
                    }

                    const auto release = verify_release(bytes_of(signed_message), final_signature,
                                                        base::base64_encode(key_files[k]), kVersion);
                    EXPECT_EQ(release.has_value(), crypto_expected && version == Version::equal);
                    if (!release) {
                        EXPECT_TRUE(release.error().is_signature_error()) << release.error().message;
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 4 * 10 * 2 * 3);
}

TEST(MinisignSignature, ErrorsNameTheirCauseAndTheKeyIsNotASignatureError) {
    const MinisignPair pair;
    const MinisignPair other;
    const std::string message = "archive bytes";
    const std::string signature = pair.sign(message, false, "version:1.2.3");
    const auto key = pair.settings_key();
    const auto signer_id = decode_public_key_file(pair.public_file()).value().key_id_hex();
    const auto other_id = decode_public_key_file(other.public_file()).value().key_id_hex();
    struct Case {
        std::string name;
        std::string signature;
        std::string key;
        std::string version;
        std::string error;
        bool signature_error;
    } cases[] = {
        {"another key", signature, other.settings_key(), "1.2.3",
         "The signature was made with key " + signer_id + ", not with the verification key " + other_id + ".", true},
        {"another version", signature, key, "1.2.4", "The signature was made for another version than 1.2.4.", true},
        {"version prefix only", pair.sign(message, false, "version:1.2.3x"), key, "1.2.3",
         "The signature was made for another version than 1.2.3.", true},
        {"three lines", signature.substr(0, signature.rfind('\n', signature.size() - 2) + 1), key, "1.2.3",
         "The signature is incomplete: it needs four lines.", true},
        {"a key that is no key", signature, base::base64_encode("not a key"), "1.2.3",
         "The update verification key is not a valid minisign public key.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verify_release(bytes_of(message), c.signature, c.key, c.version);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_EQ(result.error().is_signature_error(), c.signature_error);
    }
    EXPECT_TRUE(verify_release(bytes_of(message), signature, key, "1.2.3"));
}

}  // namespace
}  // namespace wynd::signing
