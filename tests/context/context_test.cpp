// The generated application context: configuration values, package
// information, plugin settings, the access authority, and the separate
// updater settings document.

#include <gtest/gtest.h>

#include <wynd/build_settings.hpp>

#include "context/context.hpp"
#include "context/csp.hpp"
#include "context/manifests.hpp"
#include "context/updater_settings.hpp"
#include "context/window_icon.hpp"

namespace wynd::context {
namespace {

std::shared_ptr<shell::AssetLookup> fake_assets() {
    return shell::assets_from([](std::string_view path) -> std::optional<shell::Asset> {
        if (path == "/index.html") return shell::Asset{"text/html", "<p>hi</p>", {}};
        return std::nullopt;
    });
}

TEST(Context, BuildsTheFixedRecord) {
    auto built = build(fake_assets());
    ASSERT_TRUE(built.has_value()) << built.error();
    const Context& context = *built;
    EXPECT_EQ(context.config.identity.product_name, "Wynd");
    EXPECT_EQ(context.config.identity.main_binary_name, "wynd-desktop");
    EXPECT_EQ(context.config.identity.version, "0.1.8");
    EXPECT_EQ(context.config.identity.identifier, WYND_BUNDLE_ID);
    EXPECT_TRUE(context.config.app.windows.empty());
    EXPECT_TRUE(context.config.app.macos_private_api);
    EXPECT_TRUE(context.config.app.with_global_api);
    EXPECT_FALSE(context.config.app.skip_script_hashes);
    EXPECT_EQ(context.config.app.production_policy, production_policy());
    EXPECT_EQ(context.config.app.development_policy, development_policy());
    EXPECT_EQ(context.config.build.dev_url.scheme, "http");
    EXPECT_EQ(context.config.build.dev_url.host, "127.0.0.1");
    EXPECT_EQ(context.config.build.dev_url.port, 1423);
    ASSERT_EQ(context.config.bundle_icons.size(), 8u);
    EXPECT_EQ(context.config.bundle_icons.front(), "icons/icon.png");
    EXPECT_EQ(context.config.bundle_icons.back(), "icons/Wynd.icon");

    // Package information: 0.1.8 exactly, no pre-release or build metadata.
    EXPECT_EQ(context.package.name, "Wynd");
    EXPECT_EQ(context.package.package_name, "wynd-desktop");
    EXPECT_EQ(context.package.version.major, 0u);
    EXPECT_EQ(context.package.version.minor, 1u);
    EXPECT_EQ(context.package.version.patch, 8u);
    EXPECT_TRUE(context.package.version.pre_release.empty());
    EXPECT_TRUE(context.package.version.build_metadata.empty());
    EXPECT_TRUE(context.package.authors.empty());
    EXPECT_TRUE(context.package.description.empty());

    // Exactly one plugin setting: the updater with one stable feed.
    ASSERT_EQ(context.config.plugins.size(), 1u);
    const auto& updater = context.config.plugins.at("updater");
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    EXPECT_EQ(updater["endpoints"][0], "https://" WYND_UPDATE_HOST "/v1/stable/latest.json");
    EXPECT_EQ(updater["pubkey"], WYND_UPDATE_PUBKEY);

    // The asset store is moved in unchanged.
    ASSERT_TRUE(context.assets);
    EXPECT_TRUE(context.assets->get("/index.html").has_value());
    EXPECT_FALSE(context.assets->get("/missing.html").has_value());

    // The default window icon: the rendered application icon, 1024 x 1024
    // RGBA, lent from the executable's data rather than copied. Its corner
    // lies outside the rounded tile; its middle is drawn.
    const shell::Icon& icon = context.default_window_icon;
    EXPECT_EQ(icon.width, 1024u);
    EXPECT_EQ(icon.height, 1024u);
    EXPECT_EQ(icon.rgba.size(), 4194304u);
    EXPECT_EQ(icon.rgba.data(), window_icon_pixels().data());
    EXPECT_EQ(icon.rgba[3], 0) << "the top-left corner is transparent";
    EXPECT_EQ(icon.rgba[(512 * 1024 + 512) * 4 + 3], 255) << "the middle is opaque";

    ASSERT_TRUE(context.authority.grants);
    EXPECT_EQ(context.authority.grants->allowed.size(), 131u);
    EXPECT_EQ(context.authority.manifests.size(), 14u);
}

TEST(Context, VersionTexts) {
    EXPECT_TRUE(parse_version("0.1.8").has_value());
    auto pre = parse_version("0.1.3-nightly.0+build.7");
    ASSERT_TRUE(pre.has_value());
    EXPECT_EQ(pre->pre_release, (std::vector<std::string>{"nightly", "0"}));
    EXPECT_EQ(pre->build_metadata, (std::vector<std::string>{"build", "7"}));
    for (std::string_view bad : {"", "0.1", "0.1.8.1", "01.1.8", "0.1.x", "0.1.8-", "0.1.8-01", "0.1.8+", "v0.1.8"}) {
        EXPECT_FALSE(parse_version(bad).has_value()) << bad;
    }
}

TEST(AccessControlDocument, ApplicationManifest) {
    const AccessControlDocument document = build_access_control_document();
    ASSERT_TRUE(document.contains(std::string(APP_MANIFEST_KEY)));
    const Manifest& app = document.at(std::string(APP_MANIFEST_KEY));
    EXPECT_FALSE(app.default_set.has_value());
    EXPECT_TRUE(app.permission_sets.empty());
    ASSERT_EQ(app.permissions.size(), 4u);
    const auto count = [&](std::string_view command) {
        std::size_t n = 0;
        for (const auto& [id, permission] : app.permissions) {
            n += std::count(permission.commands.allow.begin(), permission.commands.allow.end(), command);
            EXPECT_TRUE(permission.commands.deny.empty()) << id;
        }
        return n;
    };
    EXPECT_EQ(app.permissions.at("allow-shell-bridges").commands.allow.size(), 107u);
    EXPECT_EQ(app.permissions.at("allow-experimental-bridges").commands.allow.size(), 41u);
    EXPECT_EQ(app.permissions.at("allow-update-recovery").commands.allow.size(), 5u);
    EXPECT_EQ(app.permissions.at("allow-alpha-marlo-pane").commands.allow.size(), 2u);
    EXPECT_EQ(count("install_update"), 3u);
    EXPECT_EQ(count("read_update_state"), 3u);
    EXPECT_EQ(count("retry_required_update"), 1u);
    EXPECT_EQ(count("marlo_pane_update"), 2u);
    EXPECT_EQ(count("marlo_pane_still"), 1u);
    EXPECT_EQ(count("window_read"), 1u);

    // Every permission everywhere: no version, description, scope or platforms;
    // default sets are called "default" with an empty description.
    for (const auto& [key, manifest] : document) {
        for (const auto& [id, permission] : manifest.permissions) {
            EXPECT_EQ(id, permission.identifier);
            EXPECT_FALSE(permission.version || permission.description || permission.platforms ||
                         permission.scope.allow || permission.scope.deny)
                << key << " " << id;
        }
        EXPECT_FALSE(manifest.global_scope_schema.has_value()) << key;
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->identifier, "default");
            EXPECT_EQ(manifest.default_set->description, "");
        }
    }
    // The six shell operations the grants draw on have allow permissions.
    EXPECT_TRUE(document.at("shell:app").permissions.contains("allow-hide"));
    EXPECT_TRUE(document.at("shell:event").permissions.contains("allow-listen"));
    EXPECT_TRUE(document.at("shell:event").permissions.contains("deny-unlisten"));
    EXPECT_TRUE(document.at("shell:window").permissions.contains("allow-internal-toggle-maximize"));
    EXPECT_EQ(document.at("shell").default_set->permissions.size(), 9u);
}

TEST(UpdaterSettings, DocumentAndMissingKey) {
    const auto document = nlohmann::ordered_json::parse(updater_settings_document());
    EXPECT_EQ(document["bundle"]["createUpdaterArtifacts"], true);
    ASSERT_EQ(document["plugins"]["updater"]["endpoints"].size(), 1u);
    EXPECT_EQ(document["plugins"]["updater"]["endpoints"][0], "https://" WYND_UPDATE_HOST "/v1/nightly/latest.json");
    EXPECT_EQ(updater_verification_key(), WYND_UPDATE_PUBKEY);
    for (std::string_view broken :
         {R"({"plugins": {"updater": {}}})", R"({"plugins": {"updater": {"pubkey": ""}}})",
          R"({"plugins": {"updater": {"pubkey": 5}}})", R"({"plugins": "updater"})", "{", ""}) {
        auto key = verification_key_from(broken);
        ASSERT_FALSE(key.has_value()) << broken;
        EXPECT_EQ(key.error(), "Missing updater verification key.");
    }
}

}  // namespace
}  // namespace wynd::context
