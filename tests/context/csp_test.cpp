// The two content security policies, word for word, and the per-page script
// hashes added to them.

#include <gtest/gtest.h>

#include <array>

#include <wynd/build_settings.hpp>

#include "context/csp.hpp"

namespace wynd::context {
namespace {

TEST(ContentSecurityPolicy, ProductionTextIsExact) {
    EXPECT_EQ(production_policy(),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
              "style-src 'self' 'unsafe-inline'; font-src 'self' data: blob:; "
              "connect-src 'self' data: blob: http://127.0.0.1:* wynd-file: ipc: http://ipc.localhost "
              WYND_SHOWCASE_MEDIA_URL "; img-src 'self' data: blob: https:; "
              "media-src 'self' blob: wynd-file: " WYND_SHOWCASE_MEDIA_URL "; object-src 'none'; "
              "frame-src 'none'; base-uri 'none'");
}

TEST(ContentSecurityPolicy, DevelopmentTextIsExact) {
    EXPECT_EQ(development_policy(),
              "default-src 'self'; script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval' 'unsafe-inline'; "
              "worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data: blob:; "
              "connect-src 'self' data: blob: http://127.0.0.1:* ws://127.0.0.1:* wynd-file: ipc: "
              "http://ipc.localhost " WYND_SHOWCASE_MEDIA_URL "; img-src 'self' data: blob: https:; "
              "media-src 'self' blob: wynd-file: " WYND_SHOWCASE_MEDIA_URL "; object-src 'none'; "
              "frame-src 'none'; base-uri 'none'");
}

TEST(ContentSecurityPolicy, PageHashesJoinScriptSrcOnly) {
    const std::array<std::string_view, 2> hashes = {"'sha256-AAAA'", "'sha256-BBBB'"};
    const std::string policy = policy_with_script_hashes(production_policy(), hashes);
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA' 'sha256-BBBB'; worker-src"),
              std::string::npos)
        << policy;
    EXPECT_EQ(policy.size(), production_policy().size() + 28);
    EXPECT_EQ(policy_with_script_hashes(production_policy(), {}), production_policy());
    // A policy without script-src gets one that keeps 'self'.
    EXPECT_EQ(policy_with_script_hashes("default-src 'self'", hashes),
              "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
    // "worker-src" or a source containing "script-src" is not the directive.
    EXPECT_EQ(policy_with_script_hashes("x-script-src a; script-src b", hashes),
              "x-script-src a; script-src b 'sha256-AAAA' 'sha256-BBBB'");
}

}  // namespace
}  // namespace wynd::context
