#pragma once
// Every line the desktop writes to the runtime's standard input. Lines handed
// to the link queue and the writers carry no LF; the fixed lines written with
// `Host::write` already end in one.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wynd {

// The outcome of one native request: `{"Ok":<value>}` or `{"Err":<value>}`.
struct NativeResult {
    bool ok = true;
    nlohmann::ordered_json value;

    static NativeResult success(nlohmann::ordered_json value) { return {true, std::move(value)}; }
    static NativeResult failure(nlohmann::ordered_json value) { return {false, std::move(value)}; }
};

// `{"type":"native-result","id":<id>,"outcome":<NativeResult>}` without LF.
// Fails when a text in the value is not valid UTF-8.
std::expected<std::string, std::string> native_result_line(std::string_view id, const NativeResult& result);

// `{"allowedOrigins":[...],"type":"origins"}` (keys in ascending byte order)
// and one LF, origins in the given order.
std::string origins_line(const std::vector<std::string>& origins);

inline constexpr std::string_view SHUTDOWN_LINE = "{\"type\":\"shutdown\",\"ackStopping\":true}\n";
inline constexpr std::string_view RESTART_WHEN_IDLE_LINE = "{\"type\":\"restartWhenIdle\"}\n";
inline constexpr std::string_view IDENTITY_MIGRATION_COMPLETE_LINE = "{\"type\":\"identity-migration-complete\"}\n";
inline constexpr std::string_view EMERGENCY_STOP_RUNTIME_STOPPED_LINE =
    "{\"type\":\"emergencyStop\",\"reason\":\"runtime_stopped\"}\n";
inline constexpr std::string_view EMERGENCY_STOP_UPDATE_REQUIRED_LINE =
    "{\"type\":\"emergencyStop\",\"reason\":\"update_required\"}\n";

// Compact JSON text of a value; fails on invalid UTF-8 inside it.
std::expected<std::string, std::string> compact_json(const nlohmann::ordered_json& value);

}  // namespace wynd
