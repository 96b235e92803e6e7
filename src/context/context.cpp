#include "context/context.hpp"

#include <charconv>

#include <wynd/build_settings.hpp>

#include "context/csp.hpp"
#include "context/window_icon.hpp"

namespace wynd::context {
namespace {

constexpr std::string_view DEV_URL = "http://127.0.0.1:1423/";

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool identifier_ok(const std::string& part, bool numeric_without_zero) {
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
        const bool digit = c >= '0' && c <= '9';
        all_digits = all_digits && digit;
        if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
    }
    return !(numeric_without_zero && all_digits && part.size() > 1 && part[0] == '0');
}

Result<Context> build_context(std::shared_ptr<shell::AssetLookup> assets) {
    Context context;
    Config& config = context.config;
    config.identity = {"Wynd", "wynd-desktop", WYND_VERSION, WYND_BUNDLE_ID};
    config.app.production_policy = production_policy();
    config.app.development_policy = development_policy();

    config.build.dev_url_text = std::string(DEV_URL);
    auto dev_url = read_page_url(DEV_URL);
    if (!dev_url) return base::fail("The development URL is not a valid URL.");
    config.build.dev_url = std::move(*dev_url);
    config.build.frontend_dist = "../dist";

    config.bundle_icons = {"icons/icon.png",      "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns",     "icons/icon.ico",  "icons/Assets.car",  "icons/Wynd.icon"};
    config.plugins.emplace(
        "updater", nlohmann::ordered_json{{"endpoints", {"https://" WYND_UPDATE_HOST "/v1/stable/latest.json"}},
                                  {"pubkey", WYND_UPDATE_PUBKEY}});

    context.assets = std::move(assets);
    context.default_window_icon = default_window_icon();

    auto version = parse_version(config.identity.version);
    if (!version) return std::unexpected(version.error());
    context.package = {"Wynd", std::move(*version), "", "", "wynd-desktop"};

    context.authority.manifests = build_access_control_document();
    auto grants = build_grant_table();
    if (!grants) return std::unexpected(grants.error());
    context.authority.grants = std::make_shared<const GrantTable>(std::move(*grants));
    return context;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    const auto invalid = [&] { return base::fail("\"" + std::string(text) + "\" is not a semantic version."); };
    Version version;
    std::string_view rest = text;
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        version.build_metadata = split(rest.substr(plus + 1), '.');
        for (const auto& part : version.build_metadata) {
            if (!identifier_ok(part, false)) return invalid();
        }
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = split(rest.substr(dash + 1), '.');
        for (const auto& part : version.pre_release) {
            if (!identifier_ok(part, true)) return invalid();
        }
        rest = rest.substr(0, dash);
    }
    const auto numbers = split(rest, '.');
    if (numbers.size() != 3) return invalid();
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& number = numbers[i];
        if (number.empty() || (number.size() > 1 && number[0] == '0')) return invalid();
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), *fields[i]);
        if (error != std::errc() || end != number.data() + number.size()) return invalid();
    }
    return version;
}

Result<Context> build(std::shared_ptr<shell::AssetLookup> assets) {
    try {
        return build_context(std::move(assets));
    } catch (const std::exception& error) {
        return base::fail(std::string("Creating the generated context failed: ") + error.what());
    }
}

}  // namespace wynd::context
