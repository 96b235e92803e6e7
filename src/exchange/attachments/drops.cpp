#include "exchange/attachments/drops.hpp"

#include "context/dev_origin.hpp"
#include "context/own_origins.hpp"
#include "exchange/native_attachments/clipboard.hpp"
#include "interface/skin/own_page.hpp"
#include "runtime/runtime_proxy/file_request.hpp"
#include "shell/app.hpp"

namespace wynd::attachments {
namespace {

using Json = nlohmann::ordered_json;
using Kind = shell::DragDrop::Kind;

const char* type_of(Kind kind) {
    switch (kind) {
        case Kind::enter: return "enter";
        case Kind::over: return "over";
        case Kind::drop: return "drop";
        case Kind::leave: return "leave";
    }
    return "leave";
}

// The pointer in physical pixels.
Json position_of(const shell::DragDrop& event) {
    return Json{{"x", event.position.x * event.scale}, {"y", event.position.y * event.scale}};
}

Json texts(const std::vector<std::string>& paths) {
    Json out = Json::array();
    for (const auto& path : paths) out.push_back(runtime_proxy::utf8_lossy(path));
    return out;
}

}  // namespace

Json file_drop(const shell::DragDrop& event) {
    Json payload = Json::object();
    switch (event.kind) {
        case Kind::enter:
        case Kind::drop:
            payload["paths"] = texts(event.paths);
            payload["position"] = position_of(event);
            break;
        case Kind::over: payload["position"] = position_of(event); break;
        case Kind::leave: break;
    }
    payload["type"] = type_of(event.kind);
    return payload;
}

void forward_file_drop(const shell::AppHandle& app, const std::string& label, const shell::DragDrop& event) {
    auto window = app.get_webview_window(label);
    if (!window) return;
    auto url = window->url();
    if (!url) return;
    if (!navigable(*url, page_scheme_of(app), dev_origin(), std::nullopt)) {
        // Paths go only to the one other page given a drop listener: the
        // active remote interface's page. Any other page learns nothing.
        if (skin::shell_or_page_url(app, label, *url)) app.emit_to(label, FILE_DROP_EVENT, file_drop(event));
        return;
    }
    Json transfer;
    Json older;
    switch (event.kind) {
        case Kind::enter: {
            auto kinds = native_attachments::drag_kinds(event.paths, event.pasteboard);
            transfer = Json{{"kind", kinds.to_json()}, {"position", position_of(event)}, {"type", "enter"}};
            older = Json{{"files", event.paths.size()}, {"position", position_of(event)}, {"type", "enter"}};
            break;
        }
        case Kind::drop: {
            native_attachments::hold_drop(app, label, event, event.paths);
            transfer = Json{{"position", position_of(event)}, {"type", "drop"}};
            Json attachments = Json::array();
            for (const auto& attachment : native_attachments::issue_files(app, label, event.paths))
                attachments.push_back(attachment.in_event());
            older = Json{{"attachments", std::move(attachments)}, {"position", position_of(event)}, {"type", "drop"}};
            break;
        }
        case Kind::over:
        case Kind::leave:
            transfer = file_drop(event);
            older = transfer;
            break;
    }
    app.emit_to(label, TRANSFER_DROP_EVENT, std::move(transfer));
    app.emit_to(label, FILE_DROP_EVENT, std::move(older));
}

}  // namespace wynd::attachments

namespace wynd::native_attachments {

void hold_drop(const shell::AppHandle& app, const std::string& label, const shell::DragDrop& event,
               std::vector<std::string> paths) {
    auto snapshot = clipboard::read_pasteboard(event.pasteboard);
    if (!paths.empty()) {
        snapshot.files = std::move(paths);
        snapshot.image.reset();
    }
    app.state<References>().hold(label, std::move(snapshot), base::default_clock().now());
}

}  // namespace wynd::native_attachments
