#include "main/runtime/lines.hpp"

namespace wynd {

std::expected<std::string, std::string> compact_json(const nlohmann::ordered_json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::ordered_json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<std::string, std::string> native_result_line(std::string_view id, NativeResult result) {
    nlohmann::ordered_json outcome = nlohmann::ordered_json::object();
    outcome[result.ok ? "Ok" : "Err"] = std::move(result.value);
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["type"] = "native-result";
    line["id"] = std::string(id);
    line["outcome"] = std::move(outcome);
    return compact_json(line);
}

std::string origins_line(const std::vector<std::string>& origins) {
    // Its keys come in ascending byte order, the form this line has always had.
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["allowedOrigins"] = origins;
    line["type"] = "origins";
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace wynd
