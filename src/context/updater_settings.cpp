#include "context/updater_settings.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include <wynd/build_settings.hpp>

namespace wynd::context {
namespace {

constexpr std::string_view DOCUMENT = R"json({
  "bundle": {"createUpdaterArtifacts": true},
  "plugins": {
    "updater": {
      "pubkey": ")json" WYND_UPDATE_PUBKEY R"json(",
      "endpoints": ["https://)json" WYND_UPDATE_HOST R"json(/v1/nightly/latest.json"]
    }
  }
}
)json";

}  // namespace

std::string_view updater_settings_document() { return DOCUMENT; }

Result<std::string> verification_key_from(std::string_view document) {
    const auto missing = [] { return base::fail("Missing updater verification key."); };
    const auto parsed = nlohmann::ordered_json::parse(document, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return missing();
    const auto pointer = nlohmann::ordered_json::json_pointer("/plugins/updater/pubkey");
    if (!parsed.contains(pointer)) return missing();
    const auto& key = parsed.at(pointer);
    if (!key.is_string() || key.get_ref<const std::string&>().empty()) return missing();
    return key.get<std::string>();
}

namespace {

std::mutex test_key_mutex;
std::optional<std::string> test_key;

}  // namespace

Result<std::string> updater_verification_key() {
    {
        std::lock_guard lock(test_key_mutex);
        // An empty key is missing, as in the document.
        if (test_key) return verification_key_from(nlohmann::ordered_json{{"plugins", {{"updater", {{"pubkey", *test_key}}}}}}.dump());
    }
    return verification_key_from(DOCUMENT);
}

void set_verification_key_for_testing(std::optional<std::string> key) {
    std::lock_guard lock(test_key_mutex);
    test_key = std::move(key);
}

}  // namespace wynd::context
