// The page scheme and other schemes, the well-known folders and the choice
// of desktop backend.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <thread>
#include <unistd.h>

#include "shell/backend_registry.hpp"
#include "shell/support/app_fixture.hpp"

namespace wynd {
namespace {

using shell::Json;

class SchemeTest : public testing::AppFixture {};

TEST_F(SchemeTest, ThePageSchemeServesEmbeddedAssetsByPath) {
    shell::Builder builder;
    builder.assets([](std::string_view path) -> std::optional<shell::Asset> {
        if (path == "/window.html")
            return shell::Asset{"text/html", "<p>window</p>", {{"content-security-policy", "default-src 'self'"}}};
        if (path == "/index.html") return shell::Asset{"text/html", "<p>index</p>", {}};
        return std::nullopt;
    });
    start(std::move(builder));
    open_window();

    struct Case {
        std::string url;
        int status;
        std::string body;
    } cases[] = {
        {"wynd-page://localhost/window.html", 200, "<p>window</p>"},
        {"wynd-page://localhost/window.html?x=1#top", 200, "<p>window</p>"},
        {"wynd-page://localhost/", 200, "<p>index</p>"},
        {"wynd-page://localhost/missing.html", 404, "Not found"},
        {"wynd-page://elsewhere/window.html", 404, "Not found"},
    };
    for (const auto& c : cases) {
        auto response = desktop->fetch("window", c.url);
        ASSERT_TRUE(response) << c.url << ": " << response.error();
        EXPECT_EQ(response->status, c.status) << c.url;
        EXPECT_EQ(shell::to_string(response->body), c.body) << c.url;
    }
    auto page = desktop->fetch("window", "wynd-page://localhost/window.html");
    EXPECT_EQ(page->headers.at("content-type"), "text/html");
    EXPECT_EQ(page->headers.at("content-security-policy"), "default-src 'self'");
    EXPECT_TRUE(handle().is_own_page("wynd-page://localhost/window.html"));
    EXPECT_FALSE(handle().is_own_page("wynd-page://localhost.evil.test/window.html"));
    EXPECT_FALSE(handle().is_own_page("https://localhost/window.html"));
}

TEST_F(SchemeTest, ASchemeHandlerAnswersLaterWithTheCallingWebView) {
    std::vector<std::thread> workers;
    shell::Builder builder;
    builder.register_asynchronous_uri_scheme_protocol(
        "wynd-file", [&](shell::AppHandle, std::string webview, shell::SchemeRequest request,
                         shell::SchemeResponder responder) {
            workers.emplace_back([webview, request, responder = std::move(responder)]() mutable {
                responder.respond({200, {{"content-type", "text/plain"}}, shell::to_bytes(webview + " " + request.url)});
            });
        });
    builder.register_asynchronous_uri_scheme_protocol("wynd-drop", [](auto, auto, auto, auto) {});
    start(std::move(builder));
    open_window("overlay", "/overlay.html");

    auto response = desktop->fetch("overlay", "wynd-file://localhost/a.png");
    ASSERT_TRUE(response);
    EXPECT_EQ(shell::to_string(response->body), "overlay wynd-file://localhost/a.png");
    // A handler that lets its responder go answers 500 rather than hanging.
    EXPECT_EQ(desktop->fetch("overlay", "wynd-drop://localhost/x")->status, 500);
    for (auto& worker : workers) worker.join();
}

TEST(BuilderTest, ASchemeRegisteredTwiceOrOverThePageSchemeIsRefused) {
    shell::Builder twice;
    twice.register_asynchronous_uri_scheme_protocol("wynd-file", [](auto, auto, auto, auto) {});
    twice.register_asynchronous_uri_scheme_protocol("wynd-file", [](auto, auto, auto, auto) {});
    auto built = twice.build(std::make_unique<headless::HeadlessDesktop>());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "The URL scheme wynd-file is registered twice.");

    shell::Builder clash;
    clash.register_asynchronous_uri_scheme_protocol(std::string(shell::DEFAULT_PAGE_SCHEME), [](auto, auto, auto, auto) {});
    EXPECT_FALSE(clash.build(std::make_unique<headless::HeadlessDesktop>()));
}

// The desktop reads width x height x 4 bytes of the icon: fewer would be
// read past their end.
TEST(BuilderTest, AWindowIconWhosePixelsDoNotFillItsSizeIsRefused) {
    static const std::uint8_t pixels[16] = {};
    shell::Builder short_of;
    short_of.default_window_icon({2, 2, std::span(pixels).first(15)});
    auto built = short_of.build(std::make_unique<headless::HeadlessDesktop>());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "The default window icon's pixels do not fill its size.");

    shell::Builder whole;
    whole.default_window_icon({2, 2, pixels});
    EXPECT_TRUE(whole.build(std::make_unique<headless::HeadlessDesktop>()));
}

// Sets environment variables for one test and restores them after.
class Environment {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~Environment() {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(FoldersTest, WellKnownFoldersFollowXdgForTheBundleIdentifier) {
    auto home = std::filesystem::temp_directory_path() / ("wynd-folders-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / ".config");
    Environment env;
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_DATA_HOME", "/xdg/data");
    env.set("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored

    using shell::Folder;
    struct Case {
        Folder folder;
        std::filesystem::path expected;
    } cases[] = {
        {Folder::config, home / ".config/com.wynd.test"},
        {Folder::data, "/xdg/data/com.wynd.test"},
        {Folder::cache, home / ".cache/com.wynd.test"},
        {Folder::home, home},
        {Folder::downloads, home / "Downloads"},
        {Folder::applications, home / "Applications"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::well_known_folder(c.folder, "com.wynd.test").value(), c.expected);

    std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    EXPECT_EQ(shell::well_known_folder(Folder::downloads, "x").value(), home / "Fetched");

    env.set("HOME", std::nullopt);
    auto missing = shell::well_known_folder(Folder::config, "com.wynd.test");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The home folder is unknown.");
    EXPECT_EQ(shell::well_known_folder(Folder::data, "com.wynd.test").value(), "/xdg/data/com.wynd.test");
    std::filesystem::remove_all(home);
}

TEST(BackendChoiceTest, ThePlatformIsChosenByNameOrByWhatIsPresent) {
    shell::register_built_in_backends();
    auto headless_backend = shell::choose_backend("headless");
    ASSERT_TRUE(headless_backend) << headless_backend.error();
    EXPECT_EQ((*headless_backend)->name(), "headless");

    auto unknown = shell::choose_backend("cocoa");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "The platform cocoa is not available in this build.");

    Environment env;
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    auto fallback = shell::choose_backend("");
    ASSERT_TRUE(fallback);
    EXPECT_EQ((*fallback)->name(), "headless");  // no display: headless
}

}  // namespace
}  // namespace wynd
