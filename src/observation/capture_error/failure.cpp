#include "observation/capture_error/failure.hpp"

namespace wynd::capture_error {

Failure Failure::make(std::string kind, std::string message) {
    return Failure{std::move(kind), std::move(message), std::nullopt, std::nullopt};
}

Failure Failure::capture() { return make("capture", "The screen image could not be captured."); }

Failure Failure::oversized() { return make("size", "The screen image exceeds the native capture limit."); }

Failure Failure::timed_out() { return make("timeout", "Screen capture timed out. Try again."); }

Failure Failure::native(const SystemError& error) {
    std::string kind = "capture";
    if (error.domain == STREAM_ERROR_DOMAIN) {
        if (error.code == -3801) kind = "permission";
        else if (error.code >= -3815 && error.code <= -3813) kind = "target";
    }
    return Failure{std::move(kind), error.description, error.domain, error.code};
}

nlohmann::ordered_json Failure::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["kind"] = kind;
    out["message"] = message;
    if (domain) out["domain"] = *domain;
    if (code) out["code"] = *code;
    return out;
}

nlohmann::ordered_json Failure::error_value() const {
    auto out = to_json();
    try {
        (void)out.dump();
    } catch (const nlohmann::json::exception& error) {
        return error.what();
    }
    return out;
}

}  // namespace wynd::capture_error
