#pragma once
// The outside-application catalogue: the other applications the product
// works with and the web browsers, one JSON document built into the
// program, read once on first use and shared read-only.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace wynd::app_identities {

struct AppLink {
    std::string web;                  // a URL prefix
    std::optional<std::string> macos; // what replaces it for the native application
    std::optional<std::string> on_linux;  // `linux`: the same for Linux
};

struct CatalogIdentity {
    std::string label;
    std::vector<std::string> bundle_ids;  // in preference order
    std::vector<AppLink> links;
};

struct BrowserIdentity {
    std::vector<std::string> bundle_ids;
};

struct Identities {
    std::map<std::string, CatalogIdentity> connections;  // visited in key order
    std::vector<BrowserIdentity> browsers;
};

// The built-in document.
std::string_view catalogue_document();

// Reads a catalogue document: `connections` and `browsers` required, each
// record's required fields present and none given twice (undeclared keys
// are skipped); a later duplicate key inside `connections` replaces the
// earlier entry.
Result<Identities> read_identities(std::string_view document);

// The catalogue, read on first use from any thread. A built-in document
// that does not read is a programming error: the first use ends the process
// with a message that the catalogue must be valid JSON.
const Identities& identities();

// `read_identities`, ending the process with that message on failure.
Identities read_or_stop(std::string_view document);

// Every bundle identifier of every catalogue entry, once each, ascending.
std::vector<std::string> catalogue_bundle_ids();
std::vector<std::string> catalogue_bundle_ids(const Identities& catalogue);

}  // namespace wynd::app_identities
