// Fuzzes the `wynd-file` request grammar: any URI text must be refused or
// parsed into a target whose route can be written, without crashing, and a
// parsed target must satisfy the grammar's own invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/runtime_proxy/file_answer.hpp"
#include "runtime/runtime_proxy/file_request.hpp"

using namespace wynd::runtime_proxy;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_target(const FileTarget& target) {
    check(!target.path.empty());
    if (const auto* image = std::get_if<Image>(&target.kind)) check(image->size >= 1 && image->size <= 65536);
    if (const auto* poster = std::get_if<Poster>(&target.kind)) {
        check(std::holds_alternative<Conversation>(target.scope));
        if (poster->size) check(*poster->size >= 1 && *poster->size <= 65536);
        if (poster->v) check(valid_cache_token(*poster->v));
    }
    if (const auto* ranged = std::get_if<Ranged>(&target.kind)) {
        check(!std::holds_alternative<Project>(target.scope));
        if (ranged->copy) check(ranged->copy->size() == 16 && !ranged->stream);
    }
    if (std::holds_alternative<Board>(target.scope)) {
        check(std::holds_alternative<Ranged>(target.kind));
        check(!std::get<Ranged>(target.kind).stream && !std::get<Ranged>(target.kind).copy);
    }
    auto url = file_route_url("http://127.0.0.1:4000", target);
    check(url.has_value());
    check(url->starts_with("http://127.0.0.1:4000/v1/"));
    // Everything the page chose is encoded: the route stays one path and
    // one query, with no fragment.
    check(url->find('#') == std::string::npos);
    check(url->find('?') == url->rfind('?'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto target = file_query(text)) check_target(*target);
    (void)file_refusal("window", text, 400);
    (void)runtime_range(false, std::string(text));
    (void)parse_content_range(text);
    // The same bytes as the query of an accepted form.
    std::string uri = "wynd-file://localhost/?" + std::string(text);
    if (auto target = file_query(uri)) check_target(*target);
    return 0;
}
