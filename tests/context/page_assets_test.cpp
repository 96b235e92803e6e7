// The embedded pages as served: decompressed content, and each HTML page with
// the production policy extended by exactly its own inline-script hashes.

#include <gtest/gtest.h>

#include "context/assets/asset.hpp"
#include "context/csp.hpp"
#include "context/page_assets.hpp"

namespace wynd::context {
namespace {

TEST(EmbeddedPages, HtmlPagesCarryThePolicyWithTheirOwnHashes) {
    const auto lookup = embedded_pages(production_policy());
    std::size_t pages = 0;
    for (const assets::Asset& asset : assets::all()) {
        SCOPED_TRACE(std::string(asset.path));
        const auto served = lookup->get(asset.path);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->bytes.size(), asset.size);
        const bool html = asset.mime_type.starts_with("text/html");
        if (!html) {
            EXPECT_TRUE(served->headers.empty());
            continue;
        }
        ++pages;
        ASSERT_EQ(served->headers.size(), 1u);
        EXPECT_EQ(served->headers[0].first, "content-security-policy");
        const std::string& policy = served->headers[0].second;
        EXPECT_EQ(policy, policy_with_script_hashes(production_policy(), asset.script_hashes));
        for (std::string_view hash : assets::shared_script_hashes()) {
            EXPECT_NE(policy.find(hash), std::string::npos) << hash;
        }
    }
    EXPECT_GE(pages, 1u);
    EXPECT_FALSE(lookup->get("/no-such-page.html").has_value());
    EXPECT_FALSE(lookup->get("window.html").has_value());
}

}  // namespace
}  // namespace wynd::context
