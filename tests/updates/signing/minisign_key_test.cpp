// Reading minisign public keys: a key made by the real minisign tool, the same
// key in the 56-character-comment form without padding, and broken texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wynd/build_settings.hpp>

#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "context/updater_settings.hpp"
#include "updates/signing/minisign_key.hpp"

namespace wynd::signing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string base64(std::string_view bytes, int variant) {
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::vector<unsigned char> unbase64(std::string_view text) {
    std::vector<unsigned char> out(text.size());
    std::size_t length = 0;
    EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(length);
    return out;
}

// True when minisign ran with `args` and exited with status 0.
bool minisign_ok(const std::vector<std::string>& args) { return testing::run_minisign(args) == 0; }

class MinisignKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(minisign_ok({"-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()}));
        pub_ = read_file(dir_ / "key.pub");
    }

    testing::TempDir dir_{"wynd-minisign"};
    std::string pub_;
};

TEST_F(MinisignKey, RealKeyAndItsRewrittenFormDecodeToTheSame42Bytes) {
    // minisign prints the key id without leading zeros: one key in sixteen has
    // a 54-character comment. Padded to 16 digits the comment has 55
    // characters, so the Base64 of the file ends in '='.
    auto newline = pub_.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string prefix = "untrusted comment: minisign public key ";
    ASSERT_TRUE(pub_.starts_with(prefix)) << pub_;
    while (newline < prefix.size() + 16) {
        pub_.insert(prefix.size(), "0");
        ++newline;
    }
    const std::string comment = pub_.substr(0, newline);
    ASSERT_EQ(comment.size(), 55u) << comment;
    const std::string key_line = pub_.substr(newline + 1, pub_.find('\n', newline + 1) - newline - 1);
    const std::string real_base64 = base64(pub_, sodium_base64_VARIANT_ORIGINAL);
    ASSERT_EQ(real_base64.size(), 152u);
    ASSERT_EQ(real_base64.back(), '=');

    // The same key with a 56-character comment and no padding.
    std::string rewritten = pub_;
    rewritten.replace(0, newline, "untrusted comment: minisign public key: " + comment.substr(comment.size() - 16));
    ASSERT_EQ(rewritten.find('\n'), 56u);
    const std::string rewritten_base64 = base64(rewritten, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    ASSERT_EQ(rewritten_base64.size(), 152u);
    ASSERT_NE(rewritten_base64.back(), '=');

    auto from_real = decode_public_key(real_base64);
    auto from_rewritten = decode_public_key(rewritten_base64);
    auto from_file = decode_public_key_file(pub_);
    ASSERT_TRUE(from_real.has_value()) << from_real.error();
    ASSERT_TRUE(from_rewritten.has_value()) << from_rewritten.error();
    ASSERT_TRUE(from_file.has_value()) << from_file.error();
    EXPECT_EQ(*from_real, *from_rewritten);
    EXPECT_EQ(*from_real, *from_file);

    const auto expected = unbase64(key_line);
    ASSERT_EQ(expected.size(), 42u);
    const auto bytes = from_real->bytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));
    EXPECT_EQ(bytes[0], 'E');
    EXPECT_EQ(bytes[1], 'd');
    // The id printed in minisign's comment is the key's id.
    EXPECT_EQ(from_real->key_id_hex(), comment.substr(comment.size() - 16));
}

TEST_F(MinisignKey, DecodedKeyVerifiesAMinisignSignature) {
    // The 32 key bytes are the real Ed25519 key: a signature minisign makes
    // (prehashed: Ed25519 over the BLAKE2b-512 of the file) verifies with them.
    const fs::path message = dir_ / "message.txt";
    std::ofstream(message) << "Wynd update archive stand-in\n";
    ASSERT_TRUE(minisign_ok({"-S", "-s", (dir_ / "key.sec").string(), "-m", message.string()}));
    const std::string minisig = read_file(dir_ / "message.txt.minisig");
    std::istringstream lines(minisig);
    std::string untrusted, signature_line;
    std::getline(lines, untrusted);
    std::getline(lines, signature_line);
    const auto signature = unbase64(signature_line);
    ASSERT_EQ(signature.size(), 74u);
    ASSERT_EQ(signature[0], 'E');
    ASSERT_EQ(signature[1], 'D');

    auto key = decode_public_key(base64(pub_, sodium_base64_VARIANT_ORIGINAL));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(std::equal(key->key_id.begin(), key->key_id.end(), signature.begin() + 2));
    const std::string content = read_file(message);
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    EXPECT_EQ(crypto_sign_verify_detached(signature.data() + 10, digest, sizeof digest, key->key.data()), 0);
    // A changed message no longer verifies with it.
    digest[0] ^= 1;
    EXPECT_NE(crypto_sign_verify_detached(signature.data() + 10, digest, sizeof digest, key->key.data()), 0);
}

TEST(MinisignKeyText, BrokenKeysAreRefusedWithOneSentence) {
    const std::string good_line = "RWTO4OoyVbJZNZogkfSFWneJIOEudQ0gfCSNj8gAIcrozCoV93T7FqHd";
    const std::string comment = "untrusted comment: minisign public key 3559B25532EAE0CE\n";
    EXPECT_TRUE(decode_public_key_file(comment + good_line + "\n").has_value());
    EXPECT_TRUE(decode_public_key_file(comment + good_line + "\r\n").has_value());
    EXPECT_TRUE(decode_public_key_file(good_line).has_value());

    const std::vector<std::string> broken = {
        "",
        comment,                                     // no key line
        comment + good_line.substr(0, 40) + "\n",   // truncated key
        comment + good_line + "AAAA\n",             // too long
        comment + "!!" + good_line.substr(2) + "\n",  // not Base64
        comment + "SW" + good_line.substr(2) + "\n",  // algorithm tag is not "Ed"
    };
    for (const std::string& text : broken) {
        auto key = decode_public_key_file(text);
        ASSERT_FALSE(key.has_value()) << text;
        EXPECT_EQ(key.error(), "The update verification key is not a valid minisign public key.");
    }
    EXPECT_FALSE(decode_public_key("not base64 at all!").has_value());
    EXPECT_FALSE(decode_public_key("").has_value());
}

TEST(MinisignKeyText, BuiltInVerificationKeyDecodes) {
    auto key = decode_public_key(WYND_UPDATE_PUBKEY);
    ASSERT_TRUE(key.has_value()) << key.error();
    auto from_settings = context::updater_verification_key();
    ASSERT_TRUE(from_settings.has_value());
    EXPECT_EQ(*from_settings, WYND_UPDATE_PUBKEY);
    EXPECT_EQ(*decode_public_key(*from_settings), *key);
}

}  // namespace
}  // namespace wynd::signing
