#include "base/error.hpp"

namespace wynd::base {

nlohmann::json error_record(std::string_view kind, std::string_view message, nlohmann::json extra) {
    nlohmann::json record = extra.is_object() ? std::move(extra) : nlohmann::json::object();
    record["kind"] = std::string(kind);
    record["message"] = std::string(message);
    return record;
}

}  // namespace wynd::base
