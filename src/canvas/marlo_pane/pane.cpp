#include "canvas/marlo_pane/pane.hpp"

#include <filesystem>

#include "base/hook.hpp"
#include "canvas/marlo_pane/download/download.hpp"
#include "canvas/marlo_pane/navigation.hpp"
#include "canvas/marlo_pane/sign_in.hpp"
#include "runtime/desktop.hpp"
#include "runtime/interface_switch.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane::mac {
namespace {

using BoardItem = std::function<void(const shell::AppHandle&, bool enabled)>;

base::Hook<BoardItem>& board_item_hook() {
    static base::Hook<BoardItem> hook{[](const shell::AppHandle&, bool) {}};
    return hook;
}

}  // namespace

void set_board_item_hook(BoardItem hook) { board_item_hook().install(std::move(hook)); }

namespace {

bool same_target(const Target& a, const Target& b) { return a == b; }

bool matches(const std::optional<Pane>& slot, Surface surface) { return slot && slot->surface == surface; }

bool has_session(const Pane& pane, const std::string& session) { return pane.session && *pane.session == session; }

// The path without its trailing slashes.
std::string_view trimmed_path(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return path;
}

// The editor's website data: "marlo-pane" under the data and the cache
// folders, for the user alone, apart from every other web view's (a sign-out
// of the editor must not erase another page's cookies of the same domain).
// Empty when the folder cannot be made: the pane then keeps nothing.
std::string pane_folder(const shell::AppHandle& app, shell::Folder which) {
    auto base = app.folder(which);
    if (!base) return {};
    const auto folder = *base / "marlo-pane";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(std::filesystem::symlink_status(folder))) return {};
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return error ? std::string() : folder.string();
}

void remount(const shell::AppHandle& app, std::optional<Pane>& slot, const std::string& host, Surface surface,
             const Target& target) {
    detach(app, slot);
    auto mounted = mount(app, host, surface, target);
    if (mounted) slot = std::move(*mounted);
}

}  // namespace

PaneSlot& PANE() {
    // Never destroyed: the slot is emptied when the desktop shuts down, not
    // at process end.
    static auto* slot = new PaneSlot();
    return *slot;
}

Borrow::Borrow() {
    if (!PANE().in_use) {
        PANE().in_use = true;
        held_ = true;
    }
}

Borrow::~Borrow() {
    if (held_) PANE().in_use = false;
}

Status update(const shell::AppHandle& app, const shell::WebviewWindow& host, Surface surface, Update update) {
    const Target* target = nullptr;
    if (const auto* warm = std::get_if<Warm>(&update)) target = &warm->target;
    if (const auto* open = std::get_if<Open>(&update)) target = &open->target;
    if (target != nullptr && !editor_url(target->url)) return base::fail(std::string(INVALID_CANVAS));
    return app.run_on_main_thread([app, label = host.label(), surface, update = std::move(update)] {
        if (!app.is_main_thread() || !app.get_webview_window(label)) return;
        apply(app, label, surface, update);
    });
}

void apply(const shell::AppHandle& app, const std::string& host, Surface surface, const Update& update) {
    Borrow borrow;
    if (!borrow.ok()) return;
    auto& slot = borrow.slot();
    std::visit(
        [&](const auto& change) {
            using T = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<T, Warm>) {
                if (!slot || (!slot->session && !same_target(slot->target, change.target)))
                    remount(app, slot, host, surface, change.target);
            } else if constexpr (std::is_same_v<T, Open>) {
                const bool keep = matches(slot, surface) && same_target(slot->target, change.target) &&
                                  (!slot->session || *slot->session == change.session);
                if (!keep) {
                    remount(app, slot, host, surface, change.target);
                    if (!slot) return;
                }
                const bool unclaimed = !slot->session;
                slot->session = change.session;
                place(app, *slot, change.bounds);
                reconcile(app, *slot);
                report_status(app, *slot);
                ask_sign_in(app, *slot);
                if (unclaimed) sync_board_shortcut(app, surface);
            } else if constexpr (std::is_same_v<T, Position>) {
                if (!matches(slot, surface) || !has_session(*slot, change.session)) return;
                place(app, *slot, change.bounds);
                reconcile(app, *slot);
                report_status(app, *slot);
            } else if constexpr (std::is_same_v<T, Close>) {
                if (matches(slot, surface) && has_session(*slot, change.session)) detach(app, slot);
            } else if constexpr (std::is_same_v<T, Reload>) {
                if (!matches(slot, surface) || !has_session(*slot, change.session)) return;
                slot->at_target = false;
                slot->status = LOADING;
                slot->navigation_count += 1;
                show(app, *slot);
                reconcile(app, *slot);
                load(app, slot->view, slot->target.url);
            } else {
                if (matches(slot, surface) && !slot->session) detach(app, slot);
            }
        },
        update);
}

void use_pane_store(const shell::AppHandle& app) {
    app.facilities().pane_views.use_website_data(pane_folder(app, shell::Folder::data),
                                                 pane_folder(app, shell::Folder::cache));
}

Result<Pane> mount(const shell::AppHandle& app, const std::string& host, Surface surface, const Target& target) {
    auto delegate = std::make_shared<Navigation>(app);
    auto& views = app.facilities().pane_views;
    use_pane_store(app);
    auto view = views.mount(host, delegate);
    if (!view) return base::fail(view.error());
    views.set_hidden(*view, true);
    load(app, *view, target.url);
    Pane pane;
    pane.target = target;
    pane.view = *view;
    pane.delegate = std::move(delegate);
    pane.surface = surface;
    return pane;
}

void place(const shell::AppHandle& app, Pane& pane, const std::optional<quick_look::CssViewportRect>& bounds) {
    auto& views = app.facilities().pane_views;
    auto host = views.host_bounds(pane.view);
    if (!bounds || !host) {
        pane.placed = false;
        views.set_hidden(pane.view, true);
        return;
    }
    auto rect = quick_look::css_rect_to_view_points(*bounds, host->flipped, host->width, host->height);
    pane.placed = rect.has_value();
    if (rect) views.set_frame(pane.view, {rect->x, rect->y, rect->width, rect->height});
    show(app, pane);
}

void show(const shell::AppHandle& app, Pane& pane) {
    const bool visible =
        pane.placed && pane.sign_in_hold == 0 && (pane.status == READY || pane.status == WAITING);
    app.facilities().pane_views.set_hidden(pane.view, !visible);
}

bool at_target(const shell::AppHandle& app, const Pane& pane) {
    auto address = app.facilities().pane_views.url(pane.view);
    if (!address) return false;
    auto current = context::read_url(*address);
    auto target = editor_url(pane.target.url);
    if (!current || !target) return false;
    if (!pane_may_navigate(*current)) return false;
    if (current->scheme != target->scheme || current->host != target->host || current->port != target->port)
        return false;
    return trimmed_path(current->path) == target->path;
}

bool shown(const shell::AppHandle& app, const Pane& pane) {
    return pane.placed && pane.at_target && !pane.navigating && at_target(app, pane) &&
           app.facilities().pane_views.window_shows(pane.view);
}

void load(const shell::AppHandle& app, platform::PaneViewId view, std::string_view address) {
    auto url = editor_url(address);
    if (!url) return;
    url->query = "webmcp=1";
    app.facilities().pane_views.load(view, url->href());
}

Json host_frame(const Pane& pane, bool is_shown) {
    Json frame = Json::object();
    frame["session"] = pane.session ? Json(*pane.session) : Json(nullptr);
    frame["target"] = is_shown && pane.target.card_id ? to_json(pane.target) : Json(nullptr);
    frame["type"] = "marlo-pane";
    return frame;
}

void reconcile(const shell::AppHandle& app, Pane& pane) {
    if (!pane.session) return;
    const bool now = shown(app, pane);
    if (now == pane.last_shown) return;
    pane.last_shown = now;
    send_host_frame(app, host_frame(pane, now));
}

void report_status(const shell::AppHandle& app, const Pane& pane) {
    if (!pane.session) return;
    const std::string_view reported = pane.status == READY && !pane.last_shown ? WAITING : pane.status;
    Json detail = Json::object();
    detail["session"] = *pane.session;
    detail["status"] = reported;
    emit(app, pane.surface, PANE_EVENT, detail);
}

void emit(const shell::AppHandle& app, Surface surface, std::string_view name, const Json& detail) {
    std::string script = "window.dispatchEvent(new CustomEvent('" + std::string(name) + "',{detail:" +
                         detail.dump(-1, ' ', false, Json::error_handler_t::replace) + "}));";
    (void)app.run_on_main_thread([app, surface, script = std::move(script)] {
        auto webview = app.get_webview_window(surface.label());
        if (!webview) return;
        auto checked = Surface::require(app, *webview);
        if (!checked || *checked != surface) return;
        (void)webview->eval(script);
    });
}

void detach(const shell::AppHandle& app, std::optional<Pane>& slot) {
    if (!slot) return;
    Pane pane = std::move(*slot);
    slot.reset();
    pane.placed = false;
    reconcile(app, pane);
    auto& views = app.facilities().pane_views;
    views.stop(pane.view);
    views.remove(pane.view);
    sync_board_shortcut(app, pane.surface);
}

void detach_surface(const shell::AppHandle& app, Surface surface) {
    Borrow borrow;
    if (!borrow.ok()) return;
    if (matches(borrow.slot(), surface)) detach(app, borrow.slot());
}

void close(const shell::AppHandle& app) { detach_surface(app, Surface::Window); }
void close_alpha(const shell::AppHandle& app) { detach_surface(app, Surface::Main); }

void sync_board_shortcut(const shell::AppHandle& app, Surface surface) {
    if (surface == Surface::Window) return;
    (void)app.run_on_main_thread([app] {
        bool enabled = false;
        {
            Borrow borrow;
            if (!borrow.ok()) return;
            const auto& slot = borrow.slot();
            enabled = slot && slot->surface == Surface::Main && slot->session.has_value();
        }
        if (!interface_switch().current(app)) return;
        board_item_hook().get()(app, enabled);
    });
}

void board_shortcut(const shell::AppHandle& app) {
    Borrow borrow;
    if (!borrow.ok()) return;
    const auto& slot = borrow.slot();
    if (!slot || slot->surface != Surface::Main || !slot->session) return;
    Json detail = Json::object();
    detail["session"] = *slot->session;
    emit(app, Surface::Main, BOARD_EVENT, detail);
}

void shutdown(const shell::AppHandle& app) {
    {
        Borrow borrow;
        if (borrow.ok() && borrow.slot()) {
            auto& views = app.facilities().pane_views;
            views.remove(borrow.slot()->view);
            borrow.slot().reset();
        }
    }
    download::shutdown();
}

}  // namespace wynd::marlo_pane::mac
