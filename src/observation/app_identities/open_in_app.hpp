#pragma once
// Links that an outside application of the catalogue handles natively.
#include <string_view>

#include "observation/app_identities/identities.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::app_identities {

// Opens `url` in the catalogue application whose web prefix it starts with
// (byte for byte), the rest of the URL after the prefix appended to the
// application's own prefix, trying the entry's bundle identifiers in order.
// True when one accepted it; false when no link matches or none opened it.
// Where the desktop opens such links through the handler of their scheme
// (Linux), the link's Linux prefix is used instead and the address goes to
// that handler; false when the desktop has none or it did not open.
// Blocks while the opener runs (up to 2 s per attempt).
bool open_in_app(const shell::AppHandle& app, std::string_view url);

// The same over a given catalogue (tests).
bool open_in_app(const shell::AppHandle& app, const Identities& catalogue, std::string_view url);

}  // namespace wynd::app_identities
