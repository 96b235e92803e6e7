#include "runtime/runtime_proxy/fetch_gate.hpp"
#include "base/ascii.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "base/json.hpp"

namespace wynd::runtime_proxy {
namespace {

using base::ascii_lower;
using base::hex_value;

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::uint16_t port_of(const boost::urls::url_view& url, std::string_view scheme) {
    if (url.has_port() && !url.port().empty()) return url.port_number();
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

Result<std::string> text_member(const nlohmann::ordered_json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return base::fail(std::string("The member \"") + key + "\" is missing.");
    if (!it->is_string()) return base::fail(std::string("The member \"") + key + "\" must be a text.");
    return it->get<std::string>();
}

}  // namespace

Result<ProxyRequest> proxy_request(const std::optional<std::string>& header) {
    if (!header || !visible_ascii(*header)) {
        return base::fail("The page did not say which runtime request to make.");
    }
    std::string text = percent_decode(*header);
    if (!base::json::is_valid_utf8(text)) return base::fail("The runtime request description is not valid UTF-8.");
    auto record = base::json::parse_record(text, {{"channel", "method", "headers", "url"}});
    if (!record) return std::unexpected(record.error());
    ProxyRequest request;
    auto channel = text_member(*record, "channel");
    if (!channel) return std::unexpected(channel.error());
    auto method = text_member(*record, "method");
    if (!method) return std::unexpected(method.error());
    auto url = text_member(*record, "url");
    if (!url) return std::unexpected(url.error());
    auto headers = record->find("headers");
    if (headers == record->end()) return base::fail("The member \"headers\" is missing.");
    if (!headers->is_array()) return base::fail("The member \"headers\" must be a list of name and value pairs.");
    for (const auto& pair : *headers) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return base::fail("The member \"headers\" must be a list of name and value pairs.");
        }
        request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    request.channel = std::move(*channel);
    request.method = std::move(*method);
    request.url = std::move(*url);
    return request;
}

std::optional<std::string> runtime_target(std::string_view runtime_url, std::string_view request_url) {
    auto runtime = boost::urls::parse_uri(runtime_url);
    auto target = boost::urls::parse_uri(request_url);
    if (!runtime || !target) return std::nullopt;
    std::string runtime_scheme = base::ascii_lower(runtime->scheme());
    std::string target_scheme = base::ascii_lower(target->scheme());
    if (runtime_scheme != "http") return std::nullopt;
    if (!target->encoded_user().empty() || (target->has_password() && !target->encoded_password().empty())) {
        return std::nullopt;
    }
    if (!runtime->has_authority() || !target->has_authority()) return std::nullopt;
    // After an authority the path is empty or starts with a slash. The URL
    // parser takes "http://host:4100~x/y" as port 4100 and path "~x/y",
    // which no HTTP library reads the same way.
    if (!target->encoded_path().empty() && !target->encoded_path().starts_with('/')) return std::nullopt;
    if (target_scheme != runtime_scheme) return std::nullopt;
    if (base::ascii_lower(target->encoded_host()) != base::ascii_lower(runtime->encoded_host())) return std::nullopt;
    if (port_of(*target, target_scheme) != port_of(*runtime, runtime_scheme)) return std::nullopt;
    boost::urls::url url(*target);
    url.remove_fragment();
    url.remove_userinfo();
    return std::string(url.buffer());
}

Status allowed_method(std::string_view method) {
    if (method == "GET" || method == "POST") return base::ok();
    return base::fail("The runtime does not take " + std::string(method) + " requests from a page.");
}

Result<HeaderList> forward_headers(const HeaderList& headers) {
    static constexpr std::array<std::string_view, 5> allowed = {"accept", "authorization", "content-type",
                                                                "if-none-match", "last-event-id"};
    HeaderList out;
    for (const auto& [name, value] : headers) {
        std::string lowered = base::ascii_lower(name);
        bool ok = false;
        for (auto a : allowed) ok = ok || a == lowered;
        if (!ok) return base::fail("The runtime does not take a " + lowered + " header from a page.");
        out.emplace_back(std::move(lowered), value);
    }
    return out;
}

std::uint64_t body_limit(std::string_view method, std::string_view url) {
    if (method != "POST") return SMALL_BODY_LIMIT;
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return SMALL_BODY_LIMIT;
    std::string_view path = parsed->encoded_path();
    if (!path.starts_with('/')) return SMALL_BODY_LIMIT;
    path.remove_prefix(1);
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (;;) {
        auto slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (segments.size() == 5 && segments[0] == "v1" && segments[1] == "conversations" && !segments[2].empty() &&
        segments[3] == "attachments" && segments[4] == "data") {
        return UPLOAD_BODY_LIMIT;
    }
    return SMALL_BODY_LIMIT;
}

Result<std::string> request_body(const shell::Body& payload, std::uint64_t limit) {
    static const std::string too_large = "The request body is too large for the runtime.";
    if (const auto* bytes = std::get_if<shell::Bytes>(&payload)) {
        if (bytes->size() > limit) return base::fail(too_large);
        return std::string(bytes->begin(), bytes->end());
    }
    const auto& json = std::get<shell::Json>(payload);
    if (!json.is_array()) return base::fail("The page sent a request body the host cannot read.");
    if (json.size() > std::min(limit, SMALL_BODY_LIMIT)) return base::fail(too_large);
    std::string out;
    out.reserve(json.size());
    for (const auto& element : json) {
        bool byte = (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) ||
                    (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
                     element.get<std::int64_t>() <= 255);
        if (!byte) {
            return base::fail("The request body holds " + element.dump() + ", which is not a byte value from 0 to 255.");
        }
        out.push_back(static_cast<char>(element.get<std::int64_t>()));
    }
    return out;
}

}  // namespace wynd::runtime_proxy
