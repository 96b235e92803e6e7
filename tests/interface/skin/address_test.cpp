// Remote interface addresses: the rules with their sentences, the channel
// gate, deployment hosts, the theme in an address and the origins the
// runtime is told.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <wynd/build_settings.hpp>

#include "context/dev_origin.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/skin/address.hpp"

// The next allocation of this thread fails when set: how a copy under a
// lock fails for want of memory.
thread_local bool FAIL_NEXT_ALLOCATION = false;

void* operator new(std::size_t size) {
    if (FAIL_NEXT_ALLOCATION) {
        FAIL_NEXT_ALLOCATION = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace wynd::skin {
namespace {

// Longer than a string keeps without allocating.
constexpr const char* LONG_ORIGIN = "https://a-long-deployment-name.ud.zoded.app";

const std::string kHttp = "http:// URLs must be localhost, 127.0.0.1 or [::1]. Use https:// for remote interfaces.";
const std::string kCredentials = "Zoded UD URLs cannot carry a username or password.";
const std::string kScheme = "Zoded UD URLs must be https://\u2026, or http:// on localhost.";
const std::string kOwn = "That is Wynd's own address.";
const std::string kDev = "That is Wynd's own development address; serve the experimental UI elsewhere.";

struct DevOrigin {
    explicit DevOrigin(std::optional<std::string> value) { set_dev_origin(std::move(value)); }
    ~DevOrigin() { set_dev_origin(std::nullopt); }
};

TEST(SkinUrl, AppliesTheRulesInOrder) {
    struct Case {
        const char* text;
        std::optional<std::string> dev;
        std::string expected;  // the stored address, or the refusal
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"http://localhost:5173/", {}, "http://localhost:5173/", true},
        {"http://127.0.0.1:8080/cobalt/", {}, "http://127.0.0.1:8080/cobalt/", true},
        {"http://[::1]/", {}, "http://[::1]/", true},
        {"http://127.1/x", {}, "http://127.0.0.1/x", true},
        {"http://[0:0::1]:9/", {}, "http://[::1]:9/", true},
        {"HTTP://LOCALHOST/a/../b", {}, "http://localhost/b", true},
        {"http://192.168.1.2/", {}, kHttp, false},
        {"http://localhost.evil.example/", {}, kHttp, false},
        {"  \thttps://ud.zoded.app/cobalt/?theme=dark#x \n", {}, "https://ud.zoded.app/cobalt/?theme=dark#x", true},
        {"", {}, "Enter a valid URL.", false},
        {"ud.zoded.app/cobalt/", {}, "Enter a valid URL.", false},
        {"https://", {}, "Enter a valid URL.", false},
        {"https://user@ud.zoded.app/", {}, kCredentials, false},
        {"https://:secret@ud.zoded.app/", {}, kCredentials, false},
        {"ftp://user@host/", {}, kCredentials, false},
        {"ftp://files.example/x", {}, kScheme, false},
        {"file:///etc/passwd", {}, kScheme, false},
        {"wynd-file://localhost/x", {}, kScheme, false},
        {"https://wynd-page.localhost/", {}, kOwn, false},
        {"https://WYND-PAGE.localhost:444/x", {}, kOwn, false},
        {"http://wynd-page.localhost/", {}, kHttp, false},
        {"http://localhost:1423/x", std::string("http://localhost:1423"), kDev, false},
        {"http://localhost:1423/x", std::string("http://localhost:1423//"), kDev, false},
        {"http://localhost:1424/x", std::string("http://localhost:1423"), "http://localhost:1424/x", true},
        {"http://localhost:1423/x", {}, "http://localhost:1423/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DevOrigin dev(c.dev);
        auto url = skin_url(c.text);
        ASSERT_EQ(url.has_value(), c.accepted) << (url ? url->href() : url.error());
        EXPECT_EQ(url ? url->href() : url.error(), c.expected);
    }
}

TEST(SkinUrl, TheChannelGateKeepsToTheDefaultAddressWithoutSkins) {
    ASSERT_EQ(default_address(), "https://" WYND_REMOTE_UI_HOST "/cobalt/");
    const bool skins = release_channel::feature_enabled("skins");
    for (const auto& [text, fixed_ok] : std::vector<std::pair<std::string, bool>>{
             {default_address(), true},
             {default_address() + "?theme=dark&lang=en", true},
             {"https://" WYND_REMOTE_UI_HOST ":443/cobalt/", true},
             {"https://" WYND_REMOTE_UI_HOST "/cobalt", false},
             {"https://" WYND_REMOTE_UI_HOST "/other/", false},
             {"https://elsewhere.example/cobalt/", false}}) {
        SCOPED_TRACE(text);
        auto url = skin_url(text);
        ASSERT_TRUE(url);
        auto gate = channel_allows(*url);
        EXPECT_EQ(gate.has_value(), skins || fixed_ok);
        if (!gate) {
            EXPECT_EQ(gate.error(), "Custom interfaces are unavailable in this release channel.");
        }
    }
}

TEST(SkinUrl, DeploymentHostsAreTheProductionHostOrOnePreviewLabel) {
    struct Case {
        const char* url;
        bool deployment;
    } cases[] = {
        {"https://ud.zoded.app/cobalt/", true},
        {"https://UD.zoded.app:8443/x", true},
        {"https://ud-feature-1-preview.zoded.app/cobalt/", true},
        {"https://ud-a-preview.zoded.app/", true},
        {"https://ud-a.b-preview.zoded.app/", false},
        {"https://ud--preview.zoded.app/", false},
        {"https://x.ud-a-preview.zoded.app/", false},
        {"https://ud-a-preview.zoded.app.evil.example/", false},
        {"http://ud.zoded.app/cobalt/", false},
        {"https://zoded.app/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = context::read_url(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(wynd_ui_deployment(*url), c.deployment);
    }
}

TEST(SkinUrl, TheThemeReplacesItsPairsAndKeepsTheOthers) {
    struct Case {
        const char* url;
        const char* theme;
        const char* expected;
    } cases[] = {
        {"https://ud.zoded.app/cobalt/?theme=dark&lang=en", "light", "https://ud.zoded.app/cobalt/?lang=en&theme=light"},
        {"https://ud.zoded.app/cobalt/", "dark", "https://ud.zoded.app/cobalt/?theme=dark"},
        {"https://ud.zoded.app/cobalt/?a=1+2&theme=x&theme=y#top", "dark",
         "https://ud.zoded.app/cobalt/?a=1+2&theme=dark#top"},
        {"https://ud.zoded.app/cobalt/?q=%7E%20x", "light", "https://ud.zoded.app/cobalt/?q=%7E+x&theme=light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = context::read_url(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(with_theme(*url, c.theme), c.expected);
    }
}

TEST(BaseOrigins, ListTheOwnOriginsOnceInTheirOrder) {
    EXPECT_EQ(base_origins(std::nullopt), (std::vector<std::string>{"wynd-page://localhost", "http://wynd-page.localhost"}));
    EXPECT_EQ(base_origins(std::string("http://wynd-page.localhost")),
              (std::vector<std::string>{"wynd-page://localhost", "http://wynd-page.localhost"}));
    EXPECT_EQ(base_origins(std::string("https://ud.zoded.app")),
              (std::vector<std::string>{"wynd-page://localhost", "http://wynd-page.localhost", "https://ud.zoded.app"}));
    DevOrigin dev(std::string("http://localhost:1423"));
    EXPECT_EQ(base_origins(std::string("http://localhost:1423")),
              (std::vector<std::string>{"wynd-page://localhost", "http://wynd-page.localhost", "http://localhost:1423"}));
}

TEST(ExtraOrigin, IsACopyThatAnUnusableLockNeverGives) {
    set_extra_origin(std::string("https://ud.zoded.app"));
    auto copy = origin();
    EXPECT_EQ(copy, "https://ud.zoded.app");
    copy->append("/changed");
    EXPECT_EQ(origin(), "https://ud.zoded.app") << "the caller's copy is its own";
    set_extra_origin(std::nullopt);
    EXPECT_EQ(origin(), std::nullopt);

    // The lock becomes unusable when the copy made under it fails (no
    // memory): from then on nothing is given and nothing is replaced. The
    // lock stays unusable for the life of the process, so this runs in a
    // child of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_extra_origin(std::string(LONG_ORIGIN));
            bool thrown = false;
            FAIL_NEXT_ALLOCATION = true;
            try {
                (void)origin();
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            FAIL_NEXT_ALLOCATION = false;
            const bool none = !origin();
            set_extra_origin(std::string("https://other.zoded.app"));
            const bool still_none = !origin();
            std::fprintf(stderr, "copy failed: %d; then none: %d; after a set, none: %d\n", thrown, none, still_none);
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "copy failed: 1; then none: 1; after a set, none: 1");
}

}  // namespace
}  // namespace wynd::skin
