#pragma once
// The built-in release-channel registry: one JSON document compiled into the
// executable that names the release channels (display name, bundle
// identifier, deep-link scheme, update settings), the retired release
// identities and the feature switches with the channels they are on in.
//
// The document is parsed once, at first use, from any thread; afterwards it is
// immutable and read without locking. Objects iterate in ascending key order
// (`retired` yields `beta` before `nightly`).

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wynd::release_channel {

// The build channel, a build setting ("stable" unless configured otherwise).
std::string_view build_channel();

// The built-in document text, as compiled in.
std::string_view embedded_document();

// Parses a registry text. The error is the fatal text of a broken document:
// "valid release channel registry: <reader's error>".
std::expected<nlohmann::ordered_json, std::string> parse_registry(std::string_view text);

// The parsed built-in document. The first call parses it (concurrent first
// calls wait for that one parse); a document that does not parse is a build
// defect and stops the process with the text of `parse_registry`.
const nlohmann::ordered_json& registry();

// Stops the process with `text` on standard error. Used for the registry's
// structural invariants, which the built-in document guarantees.
[[noreturn]] void fatal(std::string_view text);

}  // namespace wynd::release_channel
