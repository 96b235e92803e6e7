#include "context/release_channel/registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <wynd/build_settings.hpp>

namespace wynd::release_channel {
namespace {

// Shipped channels share one display name, bundle identifier and scheme: they
// are one installed application following different feeds. Hosts and
// identifiers are build settings.
#define WYND_FEED(channel) "https://" WYND_UPDATE_HOST "/v1/" channel

constexpr std::string_view DOCUMENT = R"json({
  "channels": {
    "dev": {
      "name": "Wynd (Development)",
      "identifier": ")json" WYND_DEV_BUNDLE_ID R"json(",
      "scheme": "wynd-dev"
    },
    "nightly": {
      "name": "Wynd",
      "identifier": ")json" WYND_BUNDLE_ID R"json(",
      "scheme": "wynd",
      "updates": {
        "endpoint": ")json" WYND_FEED("nightly/latest.json") R"json(",
        "canonicalVersionFloor": "0.1.3-nightly.0"
      }
    },
    "beta": {
      "name": "Wynd",
      "identifier": ")json" WYND_BUNDLE_ID R"json(",
      "scheme": "wynd",
      "updates": {
        "endpoint": ")json" WYND_FEED("beta/latest.json") R"json(",
        "migrationManifestEndpoint": ")json" WYND_FEED("beta/{version}/manifest.json") R"json(",
        "canonicalVersionFloor": "0.1.3-beta.0"
      }
    },
    "stable": {
      "name": "Wynd",
      "identifier": ")json" WYND_BUNDLE_ID R"json(",
      "scheme": "wynd",
      "updates": {
        "endpoint": ")json" WYND_FEED("stable/latest.json") R"json(",
        "canonicalVersionFloor": "0.1.4"
      }
    }
  },
  "retired": {
    "beta": {
      "name": "Wynd Beta",
      "identifier": ")json" WYND_RETIRED_BETA_BUNDLE_ID R"json(",
      "scheme": "wynd-beta"
    },
    "nightly": {
      "name": "Wynd Nightly",
      "identifier": ")json" WYND_RETIRED_NIGHTLY_BUNDLE_ID R"json(",
      "scheme": "wynd-nightly"
    }
  },
  "features": {
    "alphaUi": ["dev", "nightly", "beta", "stable"],
    "antigravity": ["dev", "nightly", "beta", "stable"],
    "creativeProcess": [],
    "deviceLlmProxy": ["dev"],
    "marloInference": ["dev", "nightly", "beta", "stable"],
    "marloSimulate": ["dev"],
    "marloWebSearch": ["dev", "nightly", "beta", "stable"],
    "notificationTest": ["dev", "nightly"],
    "skins": ["dev", "nightly", "beta"]
  }
}
)json";

#undef WYND_FEED

}  // namespace

std::string_view build_channel() { return WYND_BUILD_CHANNEL; }

std::string_view embedded_document() { return DOCUMENT; }

namespace {

// The same value with the members of every object in ascending key order.
nlohmann::ordered_json sorted(nlohmann::ordered_json value) {
    if (value.is_array()) {
        for (auto& element : value) element = sorted(std::move(element));
        return value;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& key : keys) out[key] = sorted(std::move(value[key]));
    return out;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_registry(std::string_view text) {
    // Objects of the document iterate in ascending key order whatever order
    // the text lists them in: readers that walk `retired` rely on it.
    try {
        return sorted(nlohmann::ordered_json::parse(text));
    } catch (const nlohmann::ordered_json::exception& error) {
        return std::unexpected(std::string("valid release channel registry: ") + error.what());
    }
}

const nlohmann::ordered_json& registry() {
    // The once-initialised cell: a function-local static is built exactly once
    // even when several threads arrive first together.
    static const nlohmann::ordered_json REGISTRY = [] {
        auto parsed = parse_registry(DOCUMENT);
        if (!parsed) fatal(parsed.error());
        return std::move(*parsed);
    }();
    return REGISTRY;
}

void fatal(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace wynd::release_channel
