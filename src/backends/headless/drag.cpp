// The headless desktop's drags and their control socket operations (listed
// in control_protocol.cpp).

#include "backends/headless/drag.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

Result<bool> HeadlessDrag::drag_file(std::string_view label, const std::string& path, std::function<void()> ended) {
    if (!desktop_.has_window(label)) return base::fail("The window " + std::string(label) + " no longer exists.");
    std::lock_guard lock(mutex_);
    if (failure_) return base::fail(*failure_);
    if (!content_) return false;
    DragSession session;
    session.window = std::string(label);
    session.path = path;
    sessions_.push_back(std::move(session));
    ends_.push_back([ended = std::move(ended)](bool) {
        if (ended) ended();
    });
    writers_.emplace_back();
    return true;
}

Result<bool> HeadlessDrag::drag_items(const platform::ItemDrag& drag, std::function<void(bool taken)> ended) {
    if (!desktop_.has_window(drag.label)) return base::fail("The window " + drag.label + " no longer exists.");
    std::lock_guard lock(mutex_);
    if (failure_) return base::fail(*failure_);
    if (!content_) return false;
    DragSession session;
    session.window = drag.label;
    std::vector<std::function<bool(const std::string&)>> writers;
    for (const auto& item : drag.items) {
        DraggedItem out;
        out.contents = session.items.empty();
        if (const auto* board = std::get_if<platform::PasteboardItem>(&item)) {
            for (const auto& [type, data] : board->entries) out.types.push_back(type);
            out.item = *board;
            writers.emplace_back();
        } else {
            const auto& promise = std::get<platform::DragPromise>(item);
            out.promise = promise.name;
            out.types = {"promise", std::string(platform::pasteboard_type::TEXT)};
            if (promise.html) out.types.push_back(std::string(platform::pasteboard_type::HTML));
            writers.push_back(promise.write);
        }
        session.items.push_back(std::move(out));
    }
    const auto& preview = drag.preview;
    session.preview = preview.picture ? "picture" : preview.image_data ? "image" : preview.icon_of ? "icon" : "documents";
    session.preview_geometry = preview;
    sessions_.push_back(std::move(session));
    ends_.push_back(std::move(ended));
    writers_.push_back(std::move(writers));
    return true;
}

void HeadlessDrag::set_content(bool content) {
    std::lock_guard lock(mutex_);
    content_ = content;
}

void HeadlessDrag::set_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

std::vector<DragSession> HeadlessDrag::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

void HeadlessDrag::end_where(const std::function<bool(const DragSession&)>& which, bool taken) {
    std::vector<std::function<void(bool)>> ends;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            if (!sessions_[i].running || !which(sessions_[i])) continue;
            sessions_[i].running = false;
            sessions_[i].taken = taken;
            if (ends_[i]) ends.push_back(std::move(ends_[i]));
            ends_[i] = nullptr;
        }
    }
    for (auto& end : ends) desktop_.post([end = std::move(end), taken] { end(taken); });
}

std::size_t HeadlessDrag::end_all(DragEnd how) {
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& session : sessions_) count += session.running ? 1 : 0;
    }
    end_where([](const DragSession&) { return true; }, how == DragEnd::copy_drop);
    return count;
}

std::optional<int> HeadlessDrag::ask_promise(std::size_t session, std::size_t item, const std::string& path) {
    std::function<bool(const std::string&)> write;
    {
        std::lock_guard lock(mutex_);
        if (session >= writers_.size() || item >= writers_[session].size() || !writers_[session][item])
            return std::nullopt;
        write = writers_[session][item];
    }
    return write(path) ? 0 : 512;
}

void HeadlessDrag::window_closed(const std::string& label) {
    end_where([&](const DragSession& session) { return session.window == label; }, false);
}

namespace control {
namespace {

Json session_json(const DragSession& session) {
    Json out{{"window", session.window}, {"path", session.path}, {"running", session.running}};
    if (!session.items.empty()) {
        Json items = Json::array();
        for (const auto& item : session.items) {
            Json entry{{"types", item.types}, {"contents", item.contents}};
            if (item.promise) entry["promise"] = *item.promise;
            items.push_back(std::move(entry));
        }
        out["items"] = std::move(items);
        const auto& g = session.preview_geometry;
        out["preview"] = Json{{"source", session.preview}, {"width", g.width}, {"height", g.height},
                              {"x", g.hot_x}, {"y", g.hot_y}};
        if (session.taken) out["taken"] = *session.taken;
    }
    return out;
}

// {"op":"drags"} -> {"ok":[{"window","path","running",("items","preview","taken")},…]}
std::string drags(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] {
        Json out = Json::array();
        for (const auto& session : desktop.drag().sessions()) out.push_back(session_json(session));
        return ok(std::move(out));
    });
}

// {"op":"end_drag","how":"drop"|"cancel"|"none"} -> {"ok":n}  the user ends
// the running drags (default: a drop that copies)
std::string end_drag(HeadlessDesktop& desktop, const Json& request) {
    DragEnd how = DragEnd::copy_drop;
    if (request.contains("how")) {
        const Json& value = request["how"];
        if (value == "cancel") how = DragEnd::cancel;
        else if (value == "none") how = DragEnd::no_target;
        else if (value != "drop") return err("\"how\" must be \"drop\", \"cancel\" or \"none\".");
    }
    return after_earlier_actions(desktop, [&] { return ok(desktop.drag().end_all(how)); });
}

// {"op":"drag_promise","session":n,"item":n,"path":p} -> {"ok":code}
std::string drag_promise(HeadlessDesktop& desktop, const Json& request) {
    if (!request.contains("session") || !request["session"].is_number_unsigned() || !request.contains("item") ||
        !request["item"].is_number_unsigned() || !request.contains("path") || !request["path"].is_string())
        return err("drag_promise needs \"session\", \"item\" and \"path\".");
    auto code = desktop.drag().ask_promise(request["session"].get<std::size_t>(), request["item"].get<std::size_t>(),
                                           request["path"].get<std::string>());
    if (!code) return err("That drag item is no text promise.");
    return ok(*code);
}

constexpr Operation kDragOperations[] = {
    {"drags", drags},
    {"end_drag", end_drag},
    {"drag_promise", drag_promise},
};

}  // namespace

std::span<const Operation> drag_operations() { return kDragOperations; }

}  // namespace control
}  // namespace wynd::headless
