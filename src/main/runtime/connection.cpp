#include "main/runtime/connection.hpp"

#include <nlohmann/json.hpp>

namespace wynd {

std::string connection_json(const RuntimeConnection& connection) {
    nlohmann::ordered_json out;
    out["url"] = connection.url;
    out["token"] = connection.token;
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace wynd
