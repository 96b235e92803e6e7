// The headless desktop's native dialogs and drags: dialogs are recorded with
// their settings and wait until a test or the control socket answers them;
// drags are steps reported as a real desktop reports them. The control
// socket's operations for both are here (listed in control_protocol.cpp).

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/impl.hpp"

namespace wynd::headless {
namespace {

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

bool HeadlessDesktop::show_open_panel(const shell::OpenPanelRequest& request, shell::OpenPanelDone done) {
    const bool folder = request.choose == shell::OpenPanelRequest::Choose::folder;
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return false;
    const auto id = impl_->next_panel++;
    PanelState state{id, folder ? "open-folder" : "open-files", Json{{"title", request.title}}};
    auto answer = [done = std::move(done)](const Json& value) -> Status {
        if (value.is_null()) {
            done(std::nullopt);
            return base::ok();
        }
        if (!value.is_array()) return base::fail("An open panel is answered with null or an array of entries.");
        std::vector<shell::PanelEntry> entries;
        for (const auto& entry : value) {
            if (entry.is_object() && entry.contains("path") && entry["path"].is_string()) {
                entries.push_back({shell::PanelEntry::Kind::path, entry["path"].get<std::string>()});
            } else if (entry.is_object() && entry.contains("url") && entry["url"].is_string()) {
                entries.push_back({shell::PanelEntry::Kind::url, entry["url"].get<std::string>()});
            } else {
                return base::fail("An open panel's entry is {\"path\":…} or {\"url\":…}.");
            }
        }
        done(std::move(entries));
        return base::ok();
    };
    impl_->panels.emplace(id, Impl::Panel{std::move(state), std::move(answer)});
    return true;
}

bool HeadlessDesktop::show_save_panel(const shell::SavePanelRequest& request, shell::SavePanelDone done) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return false;
    const auto id = impl_->next_panel++;
    PanelState state{id, "save",
                     Json{{"title", optional_text(request.title)},
                          {"name", optional_text(request.name)},
                          {"folder", optional_text(request.folder)}}};
    auto answer = [done = std::move(done)](const Json& value) -> Status {
        if (value.is_null()) {
            done(std::nullopt);
            return base::ok();
        }
        if (!value.is_string()) return base::fail("A save panel is answered with null or a path.");
        done(value.get<std::string>());
        return base::ok();
    };
    impl_->panels.emplace(id, Impl::Panel{std::move(state), std::move(answer)});
    return true;
}

bool HeadlessDesktop::show_message_dialog(const shell::MessageDialogRequest& request, shell::MessageDialogDone done) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return false;
    const auto id = impl_->next_panel++;
    PanelState state{id, "message", Json{{"title", request.title}, {"text", request.text}, {"error", request.error}}};
    auto answer = [done = std::move(done)](const Json&) -> Status {
        done();
        return base::ok();
    };
    impl_->panels.emplace(id, Impl::Panel{std::move(state), std::move(answer)});
    return true;
}

std::vector<PanelState> HeadlessDesktop::panels() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<PanelState> out;
    for (const auto& [id, panel] : impl_->panels) out.push_back(panel.state);
    return out;
}

Status HeadlessDesktop::answer_panel(std::uint64_t id, const Json& answer) {
    auto done = impl_->call<Status>(
        [this, id, answer]() -> Status {
            Impl::Panel panel;
            {
                std::lock_guard lock(impl_->mutex);
                auto found = impl_->panels.find(id);
                if (found == impl_->panels.end()) return base::fail("No dialog " + std::to_string(id) + " is on screen.");
                panel = std::move(found->second);
                impl_->panels.erase(found);
            }
            auto answered = panel.answer(answer);
            if (!answered) {
                std::lock_guard lock(impl_->mutex);
                impl_->panels.emplace(id, std::move(panel));
            }
            return answered;
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

Status HeadlessDesktop::drag(std::string window_label, shell::DragDrop step) {
    if (!has_window(window_label)) return base::fail("The window " + window_label + " does not exist.");
    post([this, window_label = std::move(window_label), step = std::move(step)]() mutable {
        if (!has_window(window_label)) return;
        impl_->host->on_window_event({window_label, std::move(step)});
    });
    return base::ok();
}

namespace control {
namespace {

std::string list_panels(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&desktop] {
        Json out = Json::array();
        for (const auto& panel : desktop.panels())
            out.push_back(Json{{"id", panel.id}, {"kind", panel.kind}, {"settings", panel.settings}});
        return ok(std::move(out));
    });
}

std::string answer_panel(HeadlessDesktop& desktop, const Json& request) {
    if (!request.contains("id") || !request["id"].is_number_unsigned()) return err("\"id\" must be a dialog's id.");
    auto done = desktop.answer_panel(request["id"].get<std::uint64_t>(),
                                     request.contains("answer") ? request["answer"] : Json(nullptr));
    if (!done) return err(done.error());
    return ok(nullptr);
}

std::string drag(HeadlessDesktop& desktop, const Json& request) {
    using Kind = shell::DragDrop::Kind;
    auto window = text(request, "window");
    if (!window) return err("\"window\" must be a window's label.");
    auto kind_text = text(request, "kind");
    shell::DragDrop step;
    if (kind_text == "enter") step.kind = Kind::enter;
    else if (kind_text == "over") step.kind = Kind::over;
    else if (kind_text == "drop") step.kind = Kind::drop;
    else if (kind_text == "leave") step.kind = Kind::leave;
    else return err("\"kind\" must be enter, over, drop or leave.");
    if (request.contains("paths")) {
        if (!request["paths"].is_array()) return err("\"paths\" must be an array of texts.");
        for (const auto& path : request["paths"]) {
            if (!path.is_string()) return err("\"paths\" must be an array of texts.");
            step.paths.push_back(path.get<std::string>());
        }
    }
    step.position.x = request.value("x", 0.0);
    step.position.y = request.value("y", 0.0);
    step.scale = request.value("scale", 1.0);
    if (request.contains("pasteboard")) {
        auto items = pasteboard_items(request["pasteboard"]);
        if (!items) return err(items.error());
        step.pasteboard.items = std::move(*items);
    }
    auto done = desktop.drag(*window, std::move(step));
    if (!done) return err(done.error());
    return ok(nullptr);
}

constexpr Operation kDialogOperations[] = {
    {"panels", list_panels},
    {"answer_panel", answer_panel},
    {"drag", drag},
};

}  // namespace

std::span<const Operation> dialog_operations() { return kDialogOperations; }

}  // namespace control
}  // namespace wynd::headless
