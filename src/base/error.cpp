#include "base/error.hpp"

#include <nlohmann/json.hpp>

namespace wynd::base {

nlohmann::ordered_json error_record(std::string_view kind, std::string_view message, nlohmann::ordered_json extra) {
    // `kind` and `message` lead; the extra members follow in their own order.
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["kind"] = std::string(kind);
    record["message"] = std::string(message);
    if (!extra.is_object()) return record;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (it.key() != "kind" && it.key() != "message") record[it.key()] = std::move(*it);
    return record;
}

nlohmann::ordered_json error_record(std::string_view kind, std::string_view message) {
    return error_record(kind, message, nlohmann::ordered_json::object());
}

}  // namespace wynd::base
