#include "runtime/reply.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json.hpp"

namespace wynd {

namespace {

constexpr std::array<std::pair<std::string_view, ReplyKind>, 13> KINDS = {{
    {"ready", ReplyKind::ready},
    {"failed", ReplyKind::failed},
    {"upgrading", ReplyKind::upgrading},
    {"rotating", ReplyKind::rotating},
    {"upgraded", ReplyKind::upgraded},
    {"stopping", ReplyKind::stopping},
    {"busy", ReplyKind::busy},
    {"stopped", ReplyKind::stopped},
    {"origins", ReplyKind::origins},
    {"native", ReplyKind::native},
    {"restartscheduled", ReplyKind::restartscheduled},
    {"restartready", ReplyKind::restartready},
    {"restartfailed", ReplyKind::restartfailed},
}};

bool repeated(const base::json::Read& read, std::string_view name) {
    // Pointers of top-level members are "/<name>" (names here hold no '/' or '~').
    return std::ranges::any_of(read.repeated, [&](const std::string& pointer) {
        return pointer.size() == name.size() + 1 && pointer[0] == '/' && pointer.compare(1, name.size(), name) == 0;
    });
}

base::Status refuse_repeated(const base::json::Read& read, std::initializer_list<std::string_view> names) {
    for (auto name : names)
        if (repeated(read, name)) return base::fail("The member \"" + std::string(name) + "\" occurs more than once.");
    return base::ok();
}

Result<std::string> required_text(const nlohmann::ordered_json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return base::fail(std::string("The member \"") + name + "\" is missing.");
    if (!it->is_string()) return base::fail(std::string("The member \"") + name + "\" must be a text.");
    return it->get<std::string>();
}

Result<Reply> read_ready(const base::json::Read& read) {
    if (auto ok = refuse_repeated(read, {"url", "token", "migration", "titledWindowApps"}); !ok)
        return base::fail(ok.error());
    const auto& object = read.value;
    auto url = required_text(object, "url");
    if (!url) return base::fail(url.error());
    auto token = required_text(object, "token");
    if (!token) return base::fail(token.error());
    ReadyReply ready;
    ready.connection = {std::move(*url), std::move(*token)};
    if (auto it = object.find("migration"); it != object.end()) ready.migration = *it;
    auto filter = object.find("titledWindowApps");
    ready.titled_apps = app_windows::TitledApps::lenient(filter == object.end() ? nullptr : &*filter);
    return Reply{ReplyKind::ready, std::move(ready)};
}

Result<Reply> read_failed(const base::json::Read& read) {
    if (auto ok = refuse_repeated(read, {"message", "newerStore"}); !ok) return base::fail(ok.error());
    auto message = required_text(read.value, "message");
    if (!message) return base::fail(message.error());
    FailedReply failed{std::move(*message), std::nullopt};
    if (auto it = read.value.find("newerStore"); it != read.value.end() && !it->is_null()) {
        auto refusal = newer_store::Refusal::read(read, "/newerStore");
        if (!refusal) return base::fail(refusal.error());
        failed.newer_store = std::move(*refusal);
    }
    return Reply{ReplyKind::failed, std::move(failed)};
}

Result<Reply> read_native(const base::json::Read& read) {
    if (auto ok = refuse_repeated(read, {"id"}); !ok) return base::fail(ok.error());
    auto id = required_text(read.value, "id");
    if (!id) return base::fail(id.error());
    auto operation = desktop_capabilities::Operation::read(read, "");
    if (!operation) return base::fail(operation.error());
    return Reply{ReplyKind::native, NativeRequest{std::move(*id), std::move(*operation)}};
}

Result<Reply> from_read(const base::json::Read& read) {
    const auto& object = read.value;
    if (!object.is_object()) return base::fail("A runtime line must be a JSON object.");
    if (repeated(read, "type")) return base::fail("The member \"type\" occurs more than once.");
    auto type = object.find("type");
    if (type == object.end()) return base::fail("A runtime line needs a \"type\".");
    if (!type->is_string()) return base::fail("The member \"type\" must be a text.");
    const auto& name = type->get_ref<const std::string&>();
    auto kind = std::ranges::find(KINDS, std::string_view(name), &std::pair<std::string_view, ReplyKind>::first);
    if (kind == KINDS.end()) return base::fail("The runtime line's type is not known.");
    switch (kind->second) {
        case ReplyKind::ready: return read_ready(read);
        case ReplyKind::failed: return read_failed(read);
        case ReplyKind::native: return read_native(read);
        default: return Reply{kind->second, std::monostate{}};
    }
}

}  // namespace

std::string_view reply_kind_name(ReplyKind kind) {
    for (const auto& [name, value] : KINDS)
        if (value == kind) return name;
    return "unknown";
}

Result<Reply> read_reply(std::string_view line) {
    auto read = base::json::parse_tracked(line);
    if (!read) return base::fail(read.error());
    return from_read(*read);
}

Result<Reply> reply_from_json(nlohmann::ordered_json value) {
    return from_read(base::json::Read{std::move(value), {}});
}

}  // namespace wynd
