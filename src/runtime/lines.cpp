#include "runtime/lines.hpp"

namespace wynd {

std::expected<std::string, std::string> compact_json(const nlohmann::ordered_json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::ordered_json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<std::string, std::string> native_result_line(std::string_view id, const NativeResult& result) {
    // A fixed frame around the id and the value, each dumped by the JSON
    // library so escaping stays correct: the value is neither copied nor
    // wrapped in new objects, which more than doubled the cost of a line.
    auto id_text = compact_json(nlohmann::ordered_json(std::string(id)));
    if (!id_text) return id_text;
    auto value_text = compact_json(result.value);
    if (!value_text) return value_text;
    std::string line;
    line.reserve(48 + id_text->size() + value_text->size());
    line += "{\"type\":\"native-result\",\"id\":";
    line += *id_text;
    line += result.ok ? ",\"outcome\":{\"Ok\":" : ",\"outcome\":{\"Err\":";
    line += *value_text;
    line += "}}";
    return line;
}

std::string origins_line(const std::vector<std::string>& origins) {
    // Its keys come in ascending byte order, the form this line has always had.
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["allowedOrigins"] = origins;
    line["type"] = "origins";
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace wynd
