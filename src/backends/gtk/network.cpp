// The GTK desktop's network, from the kernel's routing netlink
// (NETLINK_ROUTE): the standard Linux source of route, link and address
// changes, available without any daemon (NetworkManager, systemd-networkd
// or none), and the same facts those daemons act on. One socket, joined to
// the route, link and address groups, is watched on the GTK main loop:
// route messages are reported as a reachability change, link and address
// messages as an address change.
//
// Reachable: a default route (IPv4 or IPv6) in the main table; a
// connection is never "required" here. The address store is getifaddrs:
// "State:/Network/Interface/<name>/IPv4|IPv6" with {"Addresses":[…]};
// the interfaces listed are those up and not loopback.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib-unix.h>

#include <array>
#include <map>
#include <set>

#include "backends/gtk/network.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
// Named, not anonymous: the backend's files are compiled in batches.
namespace netlink_route {

// Whether the main routing table holds a default route, asked on a socket
// of its own; nullopt when the kernel could not be asked.
std::optional<bool> has_default_route() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return std::nullopt;
    struct Request {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    bool found = false;
    std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        int left = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                ::close(fd);
                return found;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                ::close(fd);
                return std::nullopt;
            }
            if (header->nlmsg_type != RTM_NEWROUTE) continue;
            const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
            if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) continue;
            if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6) continue;
            std::uint32_t table = route->rtm_table;
            int attributes_left = int(RTM_PAYLOAD(header));
            for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, attributes_left);
                 attribute = RTA_NEXT(attribute, attributes_left))
                if (attribute->rta_type == RTA_TABLE) table = *static_cast<const std::uint32_t*>(RTA_DATA(attribute));
            if (table == RT_TABLE_MAIN) found = true;
        }
    }
}

class NetlinkNetwork final : public platform::Network {
public:
    ~NetlinkNetwork() override {
        if (source_ != 0) g_source_remove(source_);
        if (fd_ >= 0) ::close(fd_);
    }

    Status follow(std::function<void(std::uint32_t)> reachability, std::function<void()> addresses) override {
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) return base::fail("The routing socket could not be opened.");
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
            ::close(fd);
            return base::fail("The routing socket could not be bound.");
        }
        fd_ = fd;
        reachability_ = std::move(reachability);
        addresses_ = std::move(addresses);
        source_ = g_unix_fd_add(fd_, G_IO_IN, &NetlinkNetwork::readable, this);
        return base::ok();
    }

    std::optional<std::uint32_t> reachability_flags() override {
        auto route = has_default_route();
        if (!route) return std::nullopt;
        return *route ? platform::REACHABLE : 0u;
    }

    std::vector<std::string> interface_names() override {
        std::set<std::string> names;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return {};
        for (auto* item = list; item != nullptr; item = item->ifa_next)
            if ((item->ifa_flags & IFF_UP) && !(item->ifa_flags & IFF_LOOPBACK)) names.insert(item->ifa_name);
        ::freeifaddrs(list);
        return {names.begin(), names.end()};
    }

    std::optional<std::vector<platform::InterfaceState>> interface_states() override {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return std::nullopt;
        std::map<std::string, nlohmann::json> store;
        for (auto* item = list; item != nullptr; item = item->ifa_next) {
            if (item->ifa_addr == nullptr) continue;
            const int family = item->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) continue;
            char text[INET6_ADDRSTRLEN] = {};
            const void* address = family == AF_INET
                                      ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(item->ifa_addr)->sin_addr)
                                      : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(item->ifa_addr)->sin6_addr);
            if (::inet_ntop(family, address, text, sizeof text) == nullptr) continue;
            const std::string key = std::string("State:/Network/Interface/") + item->ifa_name +
                                    (family == AF_INET ? "/IPv4" : "/IPv6");
            auto& value = store[key];
            if (!value.is_object()) value = {{"Addresses", nlohmann::json::array()}};
            value["Addresses"].push_back(text);
        }
        ::freeifaddrs(list);
        std::vector<platform::InterfaceState> out;
        for (auto& [key, value] : store) out.push_back({key, std::move(value)});
        return out;
    }

private:
    static gboolean readable(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<NetlinkNetwork*>(data);
        bool route = false;
        bool address = false;
        std::array<char, 32768> buffer{};
        for (;;) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0 && errno == ENOBUFS) {
                // Messages were lost: count it as both kinds of change.
                route = address = true;
                continue;
            }
            if (got <= 0) break;
            int left = int(got);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                switch (header->nlmsg_type) {
                    case RTM_NEWROUTE:
                    case RTM_DELROUTE: route = true; break;
                    case RTM_NEWLINK:
                    case RTM_DELLINK:
                    case RTM_NEWADDR:
                    case RTM_DELADDR: address = true; break;
                    default: break;
                }
            }
        }
        if (route && self->reachability_) {
            if (auto flags = self->reachability_flags()) self->reachability_(*flags);
        }
        if (address && self->addresses_) self->addresses_();
        return G_SOURCE_CONTINUE;
    }

    int fd_ = -1;
    guint source_ = 0;
    std::function<void(std::uint32_t)> reachability_;
    std::function<void()> addresses_;
};

}  // namespace netlink_route

std::unique_ptr<platform::Network> make_network() { return std::make_unique<netlink_route::NetlinkNetwork>(); }

}  // namespace wynd::gtk
