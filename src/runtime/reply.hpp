#pragma once
// One line from the runtime's standard output, tagged by `type`.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "runtime/connection.hpp"
#include "runtime/operation.hpp"
#include "runtime/refusal.hpp"
#include "runtime/titled_apps.hpp"

namespace wynd {

enum class ReplyKind {
    ready,
    failed,
    upgrading,
    rotating,
    upgraded,
    stopping,
    busy,
    stopped,
    origins,
    native,
    restartscheduled,
    restartready,
    restartfailed,
};

// The wire name of a kind ("ready", "restartfailed", ...).
std::string_view reply_kind_name(ReplyKind kind);

struct ReadyReply {
    RuntimeConnection connection;
    nlohmann::ordered_json migration;  // null when absent
    std::optional<app_windows::TitledApps> titled_apps;
};

struct FailedReply {
    std::string message;
    std::optional<newer_store::Refusal> newer_store;
};

struct NativeRequest {
    std::string id;
    desktop_capabilities::Operation operation;
};

struct Reply {
    ReplyKind kind = ReplyKind::busy;
    // Ready for `ready`, FailedReply for `failed`, NativeRequest for `native`,
    // nothing for the kinds without members.
    std::variant<std::monostate, ReadyReply, FailedReply, NativeRequest> data;

    const ReadyReply* ready() const { return std::get_if<ReadyReply>(&data); }
    const FailedReply* failed() const { return std::get_if<FailedReply>(&data); }
    const NativeRequest* native() const { return std::get_if<NativeRequest>(&data); }
};

// Reads one line (without its LF; a trailing CR and surrounding white space
// are allowed) as a Reply. The error is the reader's own text; it is never
// shown to anyone, and the caller stops reading at the first invalid line.
std::expected<Reply, std::string> read_reply(std::string_view line);

// Reads a Reply from an already parsed JSON value.
std::expected<Reply, std::string> reply_from_json(nlohmann::ordered_json value);

}  // namespace wynd
