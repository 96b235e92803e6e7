#include "runtime/runtime_proxy/file_request.hpp"
#include "base/ascii.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <array>
#include <charconv>
#include <map>

namespace wynd::runtime_proxy {
namespace {

using base::ascii_lower;
using base::hex_value;

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// A port as URL parsing keeps it: nothing when absent, empty or the
// scheme's default; the number otherwise. A port that is not a number
// below 65536 fails the parse (an empty optional inside).
struct PortCheck {
  bool valid = true;
  std::optional<unsigned> port;
};

PortCheck effective_port(const boost::urls::url_view& url, std::string_view scheme) {
  PortCheck check;
  if (!url.has_port() || url.port().empty()) return check;
  unsigned long value = 0;
  for (char c : url.port()) {
    if (c < '0' || c > '9') return {false, std::nullopt};
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return {false, std::nullopt};
  }
  if (default_port(scheme) == value) return check;
  check.port = static_cast<unsigned>(value);
  return check;
}

bool valid_conversation_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    if (!ascii_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool valid_board_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

bool valid_copy(std::string_view copy) {
  if (copy.size() != 16) return false;
  for (char c : copy) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string_view scope_segment(const FileScope& scope) {
  if (std::holds_alternative<Conversation>(scope)) return "conversations";
  if (std::holds_alternative<Project>(scope)) return "projects";
  return "board-links";
}

const std::string& scope_id(const FileScope& scope) {
  return std::visit([](const auto& s) -> const std::string& { return s.id; }, scope);
}

// The extension of a path's last component, as the refusal line names it.
std::optional<std::string> loggable_extension(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return std::nullopt;
  for (char c : ext) {
    if (!ascii_alnum(c)) return std::nullopt;
  }
  return base::ascii_lower(ext);
}

}  // namespace

bool visible_ascii(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  auto decode = [](std::string_view part) {
    std::string bytes;
    bytes.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
      char c = part[i];
      if (c == '+') {
        bytes.push_back(' ');
      } else if (c == '%' && i + 2 < part.size() && hex_value(part[i + 1]) >= 0 &&
                 hex_value(part[i + 2]) >= 0) {
        bytes.push_back(static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2])));
        i += 2;
      } else {
        bytes.push_back(c);
      }
    }
    return utf8_lossy(bytes);
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::string form_encode_component(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

std::string path_segment_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  static constexpr std::string_view keep = "-._~!$&'()*+,;=:@";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (ascii_alnum(c) || keep.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

std::optional<std::uint32_t> parse_size(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (value < 1 || value > 65536) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool valid_cache_token(std::string_view text) {
  if (text.empty() || text.size() > 256) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return false;
    // U+0080..U+009F are written as C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

std::optional<FileScope> file_scope(const std::optional<std::string>& conversation,
                                    const std::optional<std::string>& project,
                                    const std::optional<std::string>& board, bool board_allowed) {
  if (conversation) {
    if (project || board || !valid_conversation_id(*conversation)) return std::nullopt;
    return Conversation{*conversation};
  }
  if (project) {
    if (board || !valid_conversation_id(*project)) return std::nullopt;
    return Project{*project};
  }
  if (board) {
    if (!board_allowed || !valid_board_id(*board)) return std::nullopt;
    return Board{*board};
  }
  return std::nullopt;
}

std::optional<Ranged> ranged_kind(const FileScope& scope, const std::optional<std::string>& copy,
                                  const std::optional<std::string>& need, bool preview) {
  if (std::holds_alternative<Project>(scope) || preview) return std::nullopt;
  if (need) {
    if (*need != "stream" || copy) return std::nullopt;
    return Ranged{true, std::nullopt};
  }
  if (copy) {
    if (!valid_copy(*copy)) return std::nullopt;
    return Ranged{false, *copy};
  }
  return Ranged{};
}

std::optional<FileTarget> file_query(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& url = *parsed;

  std::string scheme = base::ascii_lower(url.scheme());
  if (!url.has_authority()) return std::nullopt;
  auto port = effective_port(url, scheme);
  if (!port.valid || port.port) return std::nullopt;
  if (!url.encoded_user().empty() || (url.has_password() && !url.encoded_password().empty())) {
    return std::nullopt;
  }

  std::string host(url.encoded_host());
  if (scheme == "wynd-file") {
    if (host != "localhost") return std::nullopt;
  } else if (scheme == "http" || scheme == "https") {
    if (base::ascii_lower(host) != "wynd-file.localhost") return std::nullopt;
  } else {
    return std::nullopt;
  }

  std::string_view path = url.encoded_path();
  if (!path.empty() && path != "/") return std::nullopt;

  static constexpr std::array<std::string_view, 10> single_keys = {
      "conversation", "project", "board", "path", "v", "copy", "kind", "size", "need", "preview"};
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> retries;
  if (url.has_query()) {
    for (auto& [key, value] : form_decode(url.encoded_query())) {
      if (key == "retry") {
        if (!valid_cache_token(value)) return std::nullopt;
        retries.push_back(std::move(value));
        continue;
      }
      bool known = false;
      for (auto k : single_keys) known = known || k == key;
      if (!known || value.empty()) return std::nullopt;
      if (!values.emplace(std::move(key), std::move(value)).second) return std::nullopt;
    }
  }
  auto get = [&](std::string_view key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  auto has = [&](std::string_view key) { return values.contains(key); };

  bool board_allowed = !has("copy") && !has("kind") && !has("size") && !has("need") && !has("preview");
  auto scope = file_scope(get("conversation"), get("project"), get("board"), board_allowed);
  if (!scope) return std::nullopt;
  auto file_path = get("path");
  if (!file_path) return std::nullopt;
  auto v = get("v");
  if (v && !valid_cache_token(*v)) return std::nullopt;

  FileTarget target{*scope, *file_path, Ranged{}};
  if (auto kind = get("kind")) {
    if (*kind != "poster" || !std::holds_alternative<Conversation>(*scope)) return std::nullopt;
    if (has("copy") || has("need") || has("preview") || !retries.empty()) return std::nullopt;
    Poster poster{std::nullopt, v};
    if (auto size = get("size")) {
      poster.size = parse_size(*size);
      if (!poster.size) return std::nullopt;
    }
    target.kind = poster;
  } else if (auto size = get("size")) {
    if (has("copy") || !retries.empty()) return std::nullopt;
    auto parsed_size = parse_size(*size);
    if (!parsed_size) return std::nullopt;
    auto need = get("need");
    auto preview = get("preview");
    bool still = false;
    if (need && preview) return std::nullopt;
    if (need) {
      if (*need != "still") return std::nullopt;
      still = true;
    } else if (preview) {
      if (*preview != "1") return std::nullopt;
      still = true;
    }
    target.kind = Image{*parsed_size, still};
  } else {
    auto ranged = ranged_kind(*scope, get("copy"), get("need"), has("preview"));
    if (!ranged) return std::nullopt;
    target.kind = *ranged;
  }
  return target;
}

FileRoute file_route(const FileTarget& target) {
  FileRoute route;
  const std::string& id = scope_id(target.scope);
  std::string segment(scope_segment(target.scope));
  route.query.emplace_back("path", target.path);
  if (const auto* ranged = std::get_if<Ranged>(&target.kind)) {
    route.segments = {"v1", segment, id, "files"};
    if (ranged->copy) {
      route.segments.emplace_back("playback");
      route.query.emplace_back("copy", *ranged->copy);
    } else if (ranged->stream) {
      route.query.emplace_back("need", "stream");
    }
  } else if (const auto* image = std::get_if<Image>(&target.kind)) {
    route.segments = {"v1", segment, id, "files"};
    route.query.emplace_back("size", std::to_string(image->size));
    if (image->still) route.query.emplace_back("need", "still");
  } else {
    const auto& poster = std::get<Poster>(target.kind);
    route.segments = {"v1", "conversations", id, "files", "poster", "still"};
    if (poster.v) route.query.emplace_back("v", *poster.v);
    if (poster.size) route.query.emplace_back("size", std::to_string(*poster.size));
  }
  return route;
}

std::optional<std::string> file_route_url(std::string_view base, const FileTarget& target) {
  auto parsed = boost::urls::parse_uri(base);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  FileRoute route = file_route(target);
  std::string path;
  for (const auto& segment : route.segments) {
    path.push_back('/');
    path += path_segment_encode(segment);
  }
  std::string query;
  for (const auto& [key, value] : route.query) {
    if (!query.empty()) query.push_back('&');
    query += form_encode_component(key);
    query.push_back('=');
    query += form_encode_component(value);
  }
  boost::urls::url url(*parsed);
  url.remove_fragment();
  url.set_encoded_path(path);
  url.set_encoded_query(query);
  return std::string(url.buffer());
}

std::string page_origin(std::string_view page_url) {
  auto parsed = boost::urls::parse_uri(page_url);
  if (!parsed) return {};
  std::string scheme = base::ascii_lower(parsed->scheme());
  std::string host(parsed->encoded_host());
  if (default_port(scheme) || scheme == "ws" || scheme == "wss") host = base::ascii_lower(host);
  std::string origin = scheme + "://" + host;
  auto port = effective_port(*parsed, scheme);
  if (port.valid && port.port) origin += ":" + std::to_string(*port.port);
  return origin;
}

std::string file_refusal(std::string_view label, std::string_view uri, std::uint16_t status) {
  std::string ext;
  if (auto target = file_query(uri)) {
    if (auto e = loggable_extension(target->path)) ext = " ." + *e;
  }
  return "Wynd could not serve a working-folder" + ext + " file to " + std::string(label) + ": " +
         std::to_string(status);
}

SchemeAnswer file_error_response(const FileFailure& failure) {
  SchemeAnswer answer;
  answer.status = failure.status;
  if (failure.origin) {
    answer.headers.emplace_back("access-control-allow-origin", *failure.origin);
    answer.headers.emplace_back("vary", "origin");
  }
  return answer;
}

}  // namespace wynd::runtime_proxy
