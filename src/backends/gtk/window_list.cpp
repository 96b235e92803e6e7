// The GTK desktop's window list, read from the X server over an XCB
// connection of its own, shared by the calling threads (the window observer
// and blocking tasks), so a listing never waits for the main thread.
//
// Front to back: the window manager's _NET_CLIENT_LIST_STACKING reversed
// when it keeps one, else the root's children reversed. On screen: viewable
// and not _NET_WM_STATE_HIDDEN; override-redirect windows and desktop
// windows (_NET_WM_WINDOW_TYPE_DESKTOP) are left out. The number is the
// client's XID; the owner's pid comes from the X server (X-Resource
// QueryClientIds), not from _NET_WM_PID, which the client writes itself:
// a window could claim another process's pid. _NET_WM_PID is read only
// when the server lacks the extension. The owner's name is the WM_CLASS
// class, the title _NET_WM_NAME else WM_NAME; STRING properties are
// decoded as the Latin-1 they are, UTF8_STRING ones with U+FFFD for
// invalid bytes, so every text is valid UTF-8. Bounds are the client's
// geometry on the root less the primary monitor's origin, divided by the
// scale; layer 3 with _NET_WM_STATE_ABOVE, 20 for docks, 101 for menus,
// tooltips and notifications; alpha _NET_WM_WINDOW_OPACITY / 4294967295.
//
// The windows are read again only after the server reported a change that
// can alter the list: the connection selects structure events on the root
// (a top-level window or a window manager's frame mapped, unmapped, moved,
// restacked, reparented or destroyed) and its property changes (the
// stacking list), and on every listed window its own structure events and
// the changes of the properties read here. Each listing first takes the
// events that have reached the connection, without a round trip (the
// server writes a client's events before the replies of a request it
// handled later, so a change another client has seen confirmed is there);
// when none can change the list, the windows last read are given again
// (their bounds scaled afresh), and a still desktop costs a listing one
// read that finds nothing. A reading sends every request for every window
// before it reads a reply. Events queue on the connection between
// listings; the window observer lists several times a second while it
// runs.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backends/gtk/window_list.hpp"
#include "backends/gtk/impl.hpp"
#include "backends/gtk/window_texts.hpp"

namespace wynd::gtk {
// Named, not anonymous: the backend's files are compiled in batches.
namespace xcb_listing {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

// A reply, its error (a window that vanished meanwhile) taken and freed so
// none is left queued on the connection.
template <class F, class C>
auto take(F read, xcb_connection_t* connection, C cookie) {
    xcb_generic_error_t* error = nullptr;
    auto reply = owned(read(connection, cookie, &error));
    std::free(error);
    return reply;
}

enum AtomName {
    CLIENT_LIST_STACKING,
    WM_PID,
    WM_STATE,
    STATE_HIDDEN,
    STATE_ABOVE,
    WINDOW_TYPE,
    TYPE_DESKTOP,
    TYPE_DOCK,
    TYPE_MENU,
    TYPE_DROPDOWN_MENU,
    TYPE_POPUP_MENU,
    TYPE_TOOLTIP,
    TYPE_NOTIFICATION,
    NET_WM_NAME,
    UTF8_STRING,
    WINDOW_OPACITY,
    ATOM_COUNT
};

constexpr const char* kAtomNames[ATOM_COUNT] = {
    "_NET_CLIENT_LIST_STACKING", "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_OPACITY"};

// The requests of one window, sent before any reply is read.
struct Pending {
    xcb_window_t window = 0;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t state, type, net_name, name, wm_class, opacity, pid;
    xcb_res_query_client_ids_cookie_t client;
};

// A property's bytes, or its 32-bit words; empty when it has another
// format. Both view the reply.
std::string_view property_bytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(xcb_get_property_value_length(reply))};
}

std::span<const std::uint32_t> property_words(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    return {static_cast<const std::uint32_t*>(xcb_get_property_value(reply)),
            std::size_t(xcb_get_property_value_length(reply)) / 4};
}

// One listed window as last read, its bounds still in root pixels.
struct Listed {
    xcb_window_t window = 0;
    std::optional<std::uint32_t> pid;
    std::int64_t layer = 0;
    std::optional<std::string> owner_name;
    std::optional<std::string> name;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::optional<double> alpha;
};

class XcbWindowList final : public platform::WindowList {
public:
    ~XcbWindowList() override {
        if (connection_) xcb_disconnect(connection_);
    }

    std::optional<std::vector<platform::WindowEntry>> on_screen() const override {
        std::lock_guard lock(mutex_);
        if (!connect() || !catch_up()) return std::nullopt;
        if (stale_) {
            // Cleared first: a change reported while the windows are read
            // is read again at the next listing.
            stale_ = false;
            listed_ = read();
        }
        return entries();
    }

private:
    bool connect() const {
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        if (connection_) xcb_disconnect(connection_);
        listed_.clear();
        stale_ = true;
        int screen_number = 0;
        connection_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(connection_)) return false;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen_number && roots.rem; ++i) xcb_screen_next(&roots);
        if (!roots.rem) return false;
        root_ = roots.data->root;
        const std::uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &root_events);
        std::array<xcb_intern_atom_cookie_t, ATOM_COUNT> cookies{};
        for (int i = 0; i < ATOM_COUNT; ++i)
            cookies[i] = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
        for (int i = 0; i < ATOM_COUNT; ++i) {
            auto reply = take(xcb_intern_atom_reply, connection_, cookies[i]);
            atoms_[i] = reply ? reply->atom : XCB_ATOM_NONE;
        }
        resources_ = false;
        if (const auto* extension = xcb_get_extension_data(connection_, &xcb_res_id); extension && extension->present) {
            auto version = take(xcb_res_query_version_reply, connection_, xcb_res_query_version(connection_, 1, 2));
            resources_ = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
        }
        return true;
    }

    // The events that have reached the connection. A lost connection is
    // made again, with everything to read afresh.
    bool catch_up() const {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if (changes_list(event)) stale_ = true;
            std::free(event);
        }
        return !xcb_connection_has_error(connection_) || connect();
    }

    // Whether an event can change what a listing gives. Errors (a window
    // that vanished before its events were selected) and events this list
    // never reads leave it as it is.
    bool changes_list(const xcb_generic_event_t* event) const {
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->window == root_) return change->atom == atoms_[CLIENT_LIST_STACKING];
            for (const auto name : {WM_STATE, WINDOW_TYPE, NET_WM_NAME, WINDOW_OPACITY, WM_PID})
                if (change->atom == atoms_[name]) return true;
            return change->atom == XCB_ATOM_WM_NAME || change->atom == XCB_ATOM_WM_CLASS;
        }
        case XCB_DESTROY_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            return true;
        default:
            return false;
        }
    }

    // The stacking list and the root's children are asked for together, so
    // a reading costs one round trip before its windows' requests.
    std::vector<xcb_window_t> front_to_back() const {
        const auto stacking_cookie =
            xcb_get_property(connection_, 0, root_, atoms_[CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 0, 65536);
        const auto tree_cookie = xcb_query_tree(connection_, root_);
        auto stacking = take(xcb_get_property_reply, connection_, stacking_cookie);
        auto tree = take(xcb_query_tree_reply, connection_, tree_cookie);
        const auto words = property_words(stacking.get());
        std::vector<xcb_window_t> order(words.rbegin(), words.rend());
        if (order.empty() && tree) {
            const auto* children = xcb_query_tree_children(tree.get());
            order.assign(std::make_reverse_iterator(children + xcb_query_tree_children_length(tree.get())),
                         std::make_reverse_iterator(children));
        }
        return order;
    }

    xcb_get_property_cookie_t property(xcb_window_t window, AtomName name, xcb_atom_t type, std::uint32_t words) const {
        return xcb_get_property(connection_, 0, window, atoms_[name], type, 0, words);
    }

    std::vector<Listed> read() const {
        const auto order = front_to_back();
        std::vector<Pending> pending;
        pending.reserve(order.size());
        const std::uint32_t window_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        for (const auto window : order) {
            // Selected before anything is read, so a change made after a
            // reply was written is reported.
            xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &window_events);
            Pending p;
            p.window = window;
            p.attributes = xcb_get_window_attributes(connection_, window);
            p.geometry = xcb_get_geometry(connection_, window);
            p.position = xcb_translate_coordinates(connection_, window, root_, 0, 0);
            p.state = property(window, WM_STATE, XCB_ATOM_ATOM, 64);
            p.type = property(window, WINDOW_TYPE, XCB_ATOM_ATOM, 64);
            p.net_name = property(window, NET_WM_NAME, atoms_[UTF8_STRING], 2048);
            p.name = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 2048);
            p.wm_class = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 512);
            p.opacity = property(window, WINDOW_OPACITY, XCB_ATOM_CARDINAL, 1);
            if (resources_) {
                xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
                p.client = xcb_res_query_client_ids(connection_, 1, &spec);
            } else {
                p.pid = property(window, WM_PID, XCB_ATOM_CARDINAL, 1);
            }
            pending.push_back(p);
        }
        std::vector<Listed> out;
        out.reserve(pending.size());
        for (const auto& p : pending) {
            // Every reply is taken, so none is left behind on the connection.
            auto attributes = take(xcb_get_window_attributes_reply, connection_, p.attributes);
            auto geometry = take(xcb_get_geometry_reply, connection_, p.geometry);
            auto position = take(xcb_translate_coordinates_reply, connection_, p.position);
            auto state = take(xcb_get_property_reply, connection_, p.state);
            auto type = take(xcb_get_property_reply, connection_, p.type);
            auto net_name = take(xcb_get_property_reply, connection_, p.net_name);
            auto name = take(xcb_get_property_reply, connection_, p.name);
            auto wm_class = take(xcb_get_property_reply, connection_, p.wm_class);
            auto opacity = take(xcb_get_property_reply, connection_, p.opacity);
            Listed window;
            window.window = p.window;
            if (resources_) {
                auto client = take(xcb_res_query_client_ids_reply, connection_, p.client);
                if (client) {
                    for (auto it = xcb_res_query_client_ids_ids_iterator(client.get()); it.rem;
                         xcb_res_client_id_value_next(&it)) {
                        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                            xcb_res_client_id_value_value_length(it.data) >= 1)
                            window.pid = *xcb_res_client_id_value_value(it.data);
                    }
                }
            } else {
                auto pid_reply = take(xcb_get_property_reply, connection_, p.pid);
                if (auto words = property_words(pid_reply.get()); !words.empty()) window.pid = words.front();
            }
            if (!attributes || !geometry || !position) continue;
            if (attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            bool hidden = false;
            for (auto atom : property_words(state.get())) {
                if (atom == atoms_[STATE_HIDDEN]) hidden = true;
                if (atom == atoms_[STATE_ABOVE]) window.layer = 3;
            }
            if (hidden) continue;
            bool desktop = false;
            for (auto atom : property_words(type.get())) {
                if (atom == atoms_[TYPE_DESKTOP]) desktop = true;
                if (atom == atoms_[TYPE_DOCK]) window.layer = 20;
                if (atom == atoms_[TYPE_MENU] || atom == atoms_[TYPE_DROPDOWN_MENU] ||
                    atom == atoms_[TYPE_POPUP_MENU] || atom == atoms_[TYPE_TOOLTIP] ||
                    atom == atoms_[TYPE_NOTIFICATION])
                    window.layer = 101;
            }
            if (desktop) continue;
            if (auto owner = window_class_name(property_bytes(wm_class.get()))) window.owner_name = std::move(*owner);
            std::optional<std::string_view> net_title;
            if (net_name && net_name->format == 8 && xcb_get_property_value_length(net_name.get()) > 0)
                net_title = property_bytes(net_name.get());
            std::optional<TextProperty> title;
            if (name && name->format == 8) title = TextProperty{property_bytes(name.get()), name->type == XCB_ATOM_STRING};
            if (auto text = window_title(net_title, title)) window.name = std::move(*text);
            window.x = position->dst_x;
            window.y = position->dst_y;
            window.width = geometry->width;
            window.height = geometry->height;
            if (auto words = property_words(opacity.get()); !words.empty())
                window.alpha = double(words.front()) / 4294967295.0;
            out.push_back(std::move(window));
        }
        return out;
    }

    // The entries of the windows last read, with the primary monitor's
    // origin and the scale as they are now.
    std::vector<platform::WindowEntry> entries() const {
        const auto primary = known_primary_origin();
        const double scale = known_scale();
        std::vector<platform::WindowEntry> out;
        out.reserve(listed_.size());
        for (const auto& window : listed_) {
            // Members are set one by one: a braced list would build each
            // pair as an array first.
            platform::WindowEntry entry = platform::WindowEntry::object();
            entry["number"] = window.window;
            if (window.pid) entry["ownerPid"] = *window.pid;
            entry["layer"] = window.layer;
            if (window.owner_name) entry["ownerName"] = *window.owner_name;
            if (window.name) entry["name"] = *window.name;
            platform::WindowEntry bounds = platform::WindowEntry::object();
            bounds["X"] = (window.x - primary.first) / scale;
            bounds["Y"] = (window.y - primary.second) / scale;
            bounds["Width"] = window.width / scale;
            bounds["Height"] = window.height / scale;
            entry["bounds"] = std::move(bounds);
            if (window.alpha) entry["alpha"] = *window.alpha;
            out.push_back(std::move(entry));
        }
        return out;
    }

    mutable std::mutex mutex_;
    mutable xcb_connection_t* connection_ = nullptr;
    mutable xcb_window_t root_ = 0;
    mutable std::array<xcb_atom_t, ATOM_COUNT> atoms_{};
    mutable bool resources_ = false;
    // The windows as last read, and whether a change was reported since.
    mutable std::vector<Listed> listed_;
    mutable bool stale_ = true;
};

}  // namespace xcb_listing

std::unique_ptr<platform::WindowList> make_window_list(std::shared_ptr<PostQueue>) {
    return std::make_unique<xcb_listing::XcbWindowList>();
}

}  // namespace wynd::gtk
