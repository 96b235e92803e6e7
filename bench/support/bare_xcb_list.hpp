#pragma once
// A bare XCB window lister, the anchor the desktop's own listing is measured
// against: the same requests as the GTK desktop's window list, every one sent
// before any reply is read, and the same windows kept, into a plain struct
// (no entries of loosely typed values, no text decoding). Also the windows
// the listing benchmarks list: top-level windows of one client, mapped, with
// a class, a title and a claimed pid.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wynd::bench {

struct BareWindow {
    std::uint32_t number = 0;
    std::uint32_t pid = 0;
    std::int64_t layer = 0;
    std::string owner, name;
    double x = 0, y = 0, width = 0, height = 0, alpha = 1;
};

class BareXcbList {
public:
    BareXcbList() {
        int screen_number = 0;
        connection_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(connection_)) return;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen_number && roots.rem; ++i) xcb_screen_next(&roots);
        if (!roots.rem) return;
        root_ = roots.data->root;
        std::array<xcb_intern_atom_cookie_t, COUNT> cookies{};
        for (int i = 0; i < COUNT; ++i)
            cookies[i] = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(kNames[i])), kNames[i]);
        for (int i = 0; i < COUNT; ++i) {
            auto* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
            atoms_[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        auto* version = xcb_res_query_version_reply(connection_, xcb_res_query_version(connection_, 1, 2), nullptr);
        resources_ = version != nullptr;
        std::free(version);
    }
    ~BareXcbList() { xcb_disconnect(connection_); }
    BareXcbList(const BareXcbList&) = delete;
    BareXcbList& operator=(const BareXcbList&) = delete;

    // Connected, and the server has X-Resource (the owners' pids).
    bool ok() const { return root_ != 0 && resources_ && !xcb_connection_has_error(connection_); }

    // The windows on screen, front to back.
    std::vector<BareWindow> list() const {
        // The stacking list and the root's children in one round trip.
        auto stacking_cookie = xcb_get_property(connection_, 0, root_, atoms_[STACKING], XCB_ATOM_WINDOW, 0, 65536);
        auto tree_cookie = xcb_query_tree(connection_, root_);
        std::vector<xcb_window_t> order;
        if (auto* stacking = xcb_get_property_reply(connection_, stacking_cookie, nullptr)) {
            if (stacking->format == 32) {
                const auto* words = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking));
                order.assign(words, words + xcb_get_property_value_length(stacking) / 4);
            }
            std::free(stacking);
        }
        if (auto* tree = xcb_query_tree_reply(connection_, tree_cookie, nullptr)) {
            if (order.empty()) {
                const auto* children = xcb_query_tree_children(tree);
                order.assign(children, children + xcb_query_tree_children_length(tree));
            }
            std::free(tree);
        }
        struct Pending {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t position;
            xcb_get_property_cookie_t state, type, net_name, name, wm_class, opacity;
            xcb_res_query_client_ids_cookie_t client;
        };
        std::vector<Pending> pending(order.size());
        for (std::size_t i = order.size(); i-- > 0;) {
            const xcb_window_t w = order[i];
            Pending& p = pending[order.size() - 1 - i];
            p.attributes = xcb_get_window_attributes(connection_, w);
            p.geometry = xcb_get_geometry(connection_, w);
            p.position = xcb_translate_coordinates(connection_, w, root_, 0, 0);
            p.state = xcb_get_property(connection_, 0, w, atoms_[STATE], XCB_ATOM_ATOM, 0, 64);
            p.type = xcb_get_property(connection_, 0, w, atoms_[TYPE], XCB_ATOM_ATOM, 0, 64);
            p.net_name = xcb_get_property(connection_, 0, w, atoms_[NAME], atoms_[UTF8], 0, 2048);
            p.name = xcb_get_property(connection_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 2048);
            p.wm_class = xcb_get_property(connection_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 512);
            p.opacity = xcb_get_property(connection_, 0, w, atoms_[OPACITY], XCB_ATOM_CARDINAL, 0, 1);
            xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            p.client = xcb_res_query_client_ids(connection_, 1, &spec);
        }
        std::vector<BareWindow> out;
        out.reserve(order.size());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const Pending& p = pending[i];
            // Errors (a window gone meanwhile) are taken with their replies.
            xcb_generic_error_t* e[10] = {};
            auto* attributes = xcb_get_window_attributes_reply(connection_, p.attributes, &e[0]);
            auto* geometry = xcb_get_geometry_reply(connection_, p.geometry, &e[1]);
            auto* position = xcb_translate_coordinates_reply(connection_, p.position, &e[2]);
            auto* state = xcb_get_property_reply(connection_, p.state, &e[3]);
            auto* type = xcb_get_property_reply(connection_, p.type, &e[4]);
            auto* net_name = xcb_get_property_reply(connection_, p.net_name, &e[5]);
            auto* name = xcb_get_property_reply(connection_, p.name, &e[6]);
            auto* wm_class = xcb_get_property_reply(connection_, p.wm_class, &e[7]);
            auto* opacity = xcb_get_property_reply(connection_, p.opacity, &e[8]);
            auto* client = xcb_res_query_client_ids_reply(connection_, p.client, &e[9]);
            for (auto* error : e) std::free(error);
            bool keep = attributes && geometry && position && !attributes->override_redirect &&
                        attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            BareWindow window;
            window.number = order[order.size() - 1 - i];
            for (auto atom : words(state)) {
                if (atom == atoms_[HIDDEN]) keep = false;
                if (atom == atoms_[ABOVE]) window.layer = 3;
            }
            for (auto atom : words(type)) {
                if (atom == atoms_[DESKTOP]) keep = false;
                if (atom == atoms_[DOCK]) window.layer = 20;
            }
            if (keep) {
                if (client)
                    for (auto it = xcb_res_query_client_ids_ids_iterator(client); it.rem; xcb_res_client_id_value_next(&it))
                        if (xcb_res_client_id_value_value_length(it.data) >= 1)
                            window.pid = *xcb_res_client_id_value_value(it.data);
                const std::string classes = bytes(wm_class);
                if (const auto split = classes.find('\0'); split != std::string::npos)
                    window.owner = classes.substr(split + 1, classes.find('\0', split + 1) - split - 1);
                window.name = bytes(net_name);
                if (window.name.empty()) window.name = bytes(name);
                window.x = position->dst_x;
                window.y = position->dst_y;
                window.width = geometry->width;
                window.height = geometry->height;
                if (auto alpha = words(opacity); !alpha.empty()) window.alpha = alpha.front() / 4294967295.0;
                out.push_back(std::move(window));
            }
            for (void* reply : {(void*)attributes, (void*)geometry, (void*)position, (void*)state, (void*)type,
                                (void*)net_name, (void*)name, (void*)wm_class, (void*)opacity, (void*)client})
                std::free(reply);
        }
        return out;
    }

    // Creates `count` mapped top-level windows of this connection, each with
    // a class, a title and a _NET_WM_PID, and returns once the server has
    // them.
    std::vector<xcb_window_t> make_windows(int count) const {
        std::vector<xcb_window_t> made;
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        static const char klass[] = "helper\0Helper";
        for (int i = 0; i < count; ++i) {
            const xcb_window_t w = xcb_generate_id(connection_);
            const std::uint32_t values[] = {screen->black_pixel};
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, std::int16_t(i * 3 % 1000),
                              std::int16_t(i * 5 % 700), 200, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL, values);
            const std::string title = "Helper window " + std::to_string(i);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, atoms_[NAME], atoms_[UTF8], 8,
                                std::uint32_t(title.size()), title.data());
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                sizeof klass, klass);
            const std::uint32_t pid = 1;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, atoms_[PID], XCB_ATOM_CARDINAL, 32, 1, &pid);
            xcb_map_window(connection_, w);
            made.push_back(w);
        }
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return made;
    }

private:
    enum { STACKING, STATE, HIDDEN, ABOVE, TYPE, DESKTOP, DOCK, NAME, UTF8, OPACITY, PID, COUNT };
    static constexpr const char* kNames[COUNT] = {
        "_NET_CLIENT_LIST_STACKING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_NAME",
        "UTF8_STRING", "_NET_WM_WINDOW_OPACITY", "_NET_WM_PID"};

    static std::vector<std::uint32_t> words(const xcb_get_property_reply_t* reply) {
        if (!reply || reply->format != 32) return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        return {values, values + xcb_get_property_value_length(reply) / 4};
    }
    static std::string bytes(const xcb_get_property_reply_t* reply) {
        if (!reply || reply->format != 8) return {};
        return {static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(xcb_get_property_value_length(reply))};
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::array<xcb_atom_t, COUNT> atoms_{};
    bool resources_ = false;
};

}  // namespace wynd::bench
