#include "app/channel_startup/handoff_message.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "base/json.hpp"

namespace wynd::channel_startup {

namespace {

using Json = base::json::Json;

constexpr const char* kUnreadable = "The request is not a readable launch request.";

}  // namespace

bool is_launch_url(std::string_view text) {
    if (text.empty() || text.size() > kHandoffMaxUrlBytes) return false;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    const auto parsed = boost::urls::parse_uri(text);  // requires a scheme
    return parsed.has_value() && !parsed->scheme().empty();
}

LaunchRequest launch_request(int argc, char** argv) {
    LaunchRequest request;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("-") || !is_launch_url(arg)) continue;
        if (request.urls.size() == kHandoffMaxUrls) break;
        request.urls.emplace_back(arg);
    }
    return request;
}

std::string encode_request(const LaunchRequest& request) {
    Json message = Json::object();
    if (request.reopen()) {
        message["op"] = "reopen";
    } else {
        message["op"] = "open";
        message["urls"] = request.urls;
    }
    return message.dump();
}

Result<LaunchRequest> decode_request(std::string_view line) {
    if (line.size() > kHandoffMaxLine) return base::fail("The launch request is too long.");
    const base::json::RecordRule rule{{"op", "urls"}, base::json::Undeclared::refuse};
    auto read = base::json::parse_record(line, rule);
    if (!read) return base::fail(kUnreadable);
    const Json& message = *read;
    const auto op = message.find("op");
    if (op == message.end() || !op->is_string()) return base::fail(kUnreadable);
    const auto urls = message.find("urls");
    if (*op == "reopen") {
        if (urls != message.end()) return base::fail(kUnreadable);
        return LaunchRequest{};
    }
    if (*op != "open" || urls == message.end() || !urls->is_array() || urls->empty())
        return base::fail(kUnreadable);
    if (urls->size() > kHandoffMaxUrls) return base::fail("The launch request carries too many URLs.");
    LaunchRequest request;
    for (const auto& url : *urls) {
        if (!url.is_string() || !is_launch_url(url.get_ref<const std::string&>()))
            return base::fail("The launch request carries something that is not an absolute URL.");
        request.urls.push_back(url.get<std::string>());
    }
    return request;
}

std::string encode_answer(const Status& outcome) { return encode_answer(HandoffAnswer(outcome)); }

std::string encode_answer(const HandoffAnswer& answer) {
    if (answer) return R"({"ok":true})";
    Json message{{"err", answer.error()}};
    if (answer.closing) message["closing"] = true;
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

HandoffAnswer decode_answer(std::string_view line) {
    const HandoffAnswer unreadable(base::fail("The running copy gave an unreadable answer."));
    const base::json::RecordRule rule{{"ok", "err", "closing"}, base::json::Undeclared::refuse};
    auto read = base::json::parse_record(line, rule);
    if (!read) return unreadable;
    const auto closing = read->find("closing");
    if (const auto ok = read->find("ok"); ok != read->end()) {
        if (*ok == true && !read->contains("err") && closing == read->end()) return HandoffAnswer(base::ok());
        return unreadable;
    }
    const auto err = read->find("err");
    if (err == read->end() || !err->is_string()) return unreadable;
    HandoffAnswer answer(base::fail(err->get<std::string>()));
    if (closing != read->end()) {
        if (*closing != true) return unreadable;
        answer.closing = true;
    }
    return answer;
}

}  // namespace wynd::channel_startup
