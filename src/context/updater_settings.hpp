#pragma once
// The embedded updater settings document: a small JSON text fixed at build
// time beside the application context. Only setup reads it, for the key that
// verifies signed update policies (`plugins.updater.pubkey`).

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::context {

// The document as compiled in.
std::string_view updater_settings_document();

// `plugins.updater.pubkey` of `document` (Base64 of a minisign public-key
// file). Fails with "Missing updater verification key." when the document
// does not parse or the value is absent, empty or not a text.
Result<std::string> verification_key_from(std::string_view document);

// The same for the built-in document, or the key a test set.
Result<std::string> updater_verification_key();

// Makes `updater_verification_key` answer `key` (nullopt: the built-in
// document again). The build's key has no secret anywhere, so tests that
// sign policies and archives install the public key of their own pair. For
// tests.
void set_verification_key_for_testing(std::optional<std::string> key);

}  // namespace wynd::context
