#pragma once
// International domain names to ASCII, as the URL standard's "domain to
// ASCII" asks and Node's `URL` applies it: Unicode's IDNA compatibility
// processing (UTS 46) by ICU, nontransitional, with bidi and joiner checks,
// without the STD3 rules, hyphen checks or DNS length limits. ICU is opened
// on first use rather than linked (see base/shared_library.hpp).

#include <optional>
#include <string>
#include <string_view>

namespace wynd::context {

// Whether `domain` (percent-decoded) needs IDNA processing: it has a byte
// outside ASCII or a label that begins with "xn--". Every other domain's
// ASCII form is the domain in lower case.
bool needs_idna(std::string_view domain);

// The ASCII form of `domain` (UTF-8), or nullopt when it is not a valid
// domain (or ICU cannot be opened). Any thread.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace wynd::context
