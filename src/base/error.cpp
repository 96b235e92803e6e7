#include "base/error.hpp"

#include <nlohmann/json.hpp>

namespace wynd::base {

nlohmann::ordered_json error_record(std::string_view kind, std::string_view message, nlohmann::ordered_json extra) {
    nlohmann::ordered_json record = extra.is_object() ? std::move(extra) : nlohmann::ordered_json::object();
    record["kind"] = std::string(kind);
    record["message"] = std::string(message);
    return record;
}

nlohmann::ordered_json error_record(std::string_view kind, std::string_view message) {
    return error_record(kind, message, nlohmann::ordered_json::object());
}

}  // namespace wynd::base
