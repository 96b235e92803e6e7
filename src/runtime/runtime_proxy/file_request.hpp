// The `wynd-file` scheme's request grammar: which URLs a page may ask for,
// the record they parse into, and the runtime route each maps to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/utf8.hpp"

namespace wynd::runtime_proxy {

struct Conversation {
  std::string id;
};
struct Project {
  std::string id;
};
struct Board {
  std::string id;
};
// Whose working folder a request reads from.
using FileScope = std::variant<Conversation, Project, Board>;

// Media served as byte ranges of at most 4 MiB.
struct Ranged {
  bool stream = false;
  std::optional<std::string> copy;  // 16 lower-case hex digits
};
// A whole image, resized by the runtime.
struct Image {
  std::uint32_t size = 0;
  bool still = false;
};
// A conversation video's poster frame.
struct Poster {
  std::optional<std::uint32_t> size;
  std::optional<std::string> v;
};
using FileKind = std::variant<Ranged, Image, Poster>;

struct FileTarget {
  FileScope scope;
  std::string path;  // passed to the runtime as the page gave it
  FileKind kind;
};

struct AuthorizedFileRequest {
  FileTarget target;
  std::string origin;
  bool head = false;
};

// A refusal or failure of a file request: the status and, when known, the
// page origin that the answer's CORS headers name.
struct FileFailure {
  std::uint16_t status = 0;
  std::optional<std::string> origin;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the scheme hands back to a web view.
struct SchemeAnswer {
  std::uint16_t status = 200;
  HeaderList headers;
  std::string body;
};

// The runtime route of a target: its path segments (not yet encoded) and
// its query pairs (not yet encoded), in order.
struct FileRoute {
  std::vector<std::string> segments;
  std::vector<std::pair<std::string, std::string>> query;
};

std::optional<FileTarget> file_query(std::string_view uri);
std::optional<FileScope> file_scope(const std::optional<std::string>& conversation,
                                    const std::optional<std::string>& project,
                                    const std::optional<std::string>& board, bool board_allowed);
std::optional<Ranged> ranged_kind(const FileScope& scope, const std::optional<std::string>& copy,
                                  const std::optional<std::string>& need, bool preview);
std::optional<std::uint32_t> parse_size(std::string_view text);
bool valid_cache_token(std::string_view text);

FileRoute file_route(const FileTarget& target);
// Writes the route onto a base URL (its path and query replaced), each path
// segment and query pair encoded once. Nothing when the base does not parse
// or cannot take path segments.
std::optional<std::string> file_route_url(std::string_view base, const FileTarget& target);

// `<scheme>://<host>[:<port>]` of a page URL, the port only when it is not
// the scheme's default.
std::string page_origin(std::string_view page_url);

std::string file_refusal(std::string_view label, std::string_view uri, std::uint16_t status);
SchemeAnswer file_error_response(const FileFailure& failure);

// Form-decodes a query (`+` is a space, `%XX` decoded, invalid UTF-8
// replaced) into its pairs, in order.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);
std::string form_encode_component(std::string_view text);
std::string path_segment_encode(std::string_view text);
// Replaces every invalid UTF-8 sequence with U+FFFD.
using base::utf8_lossy;
// True when every byte is visible ASCII (0x20..0x7E) or a tab.
bool visible_ascii(std::string_view value);

}  // namespace wynd::runtime_proxy
