#include "updater/feed.hpp"

#include "base/json.hpp"

// The feed answer's reading, apart from the feed check so that it builds on
// its own (the fuzz target reads answers without the application).
namespace wynd::updater {

namespace {

// The UTF-8 sequence at `i`: its length and whether it is well formed. An
// ill-formed one spans its maximal valid prefix (at least one byte), which
// is replaced as a whole.
struct Sequence {
    std::size_t length = 1;
    bool valid = false;
};

Sequence sequence_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const bool in_range = i + k < s.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                              byte(i + k) <= (k == 1 ? high : 0xBF);
        if (!in_range) return {k, false};
    }
    return {length, true};
}

std::optional<std::string> optional_text(const nlohmann::ordered_json& record, const char* member, std::string& error) {
    const auto value = record.find(member);
    if (value == record.end() || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
        error = std::string("The update feed's \"") + member + "\" is not a text.";
        return std::nullopt;
    }
    return value->get<std::string>();
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = sequence_at(bytes, i);
        if (sequence.valid) out.append(bytes.substr(i, sequence.length));
        else out += "\xEF\xBF\xBD";
        i += sequence.length;
    }
    return out;
}

Result<ReleaseRecord> parse_release(std::string_view body) {
    auto parsed = base::json::parse_record(
        utf8_lossy(body), {{"version", "url", "signature", "notes", "pub_date"}, base::json::Undeclared::ignore});
    if (!parsed) return base::fail("The update feed's answer could not be read: " + parsed.error());
    const auto& value = *parsed;
    ReleaseRecord record;
    for (auto [member, target] : {std::pair{"version", &record.version}, std::pair{"url", &record.url},
                                  std::pair{"signature", &record.signature}}) {
        const auto found = value.find(member);
        if (found == value.end() || !found->is_string())
            return base::fail(std::string("The update feed's answer has no \"") + member + "\" text.");
        *target = found->get<std::string>();
    }
    if (!SemVer::parse(record.version)) return base::fail("The update feed's version is not a semantic version.");
    if (!allowed_download_url(record.url)) return base::fail("The update feed's download address is not HTTPS.");
    std::string error;
    record.notes = optional_text(value, "notes", error);
    record.pub_date = optional_text(value, "pub_date", error);
    if (!error.empty()) return base::fail(error);
    return record;
}

}  // namespace wynd::updater
