// The headless desktop's network and its control socket operations (listed
// in control_protocol.cpp).

#include "backends/headless/network.hpp"

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

Status HeadlessNetwork::follow(std::function<void(std::uint32_t)> reachability, std::function<void()> addresses) {
    std::lock_guard lock(mutex_);
    if (follow_fails_) return base::fail("The network cannot be followed.");
    reachability_ = std::move(reachability);
    addresses_ = std::move(addresses);
    return base::ok();
}

std::optional<std::uint32_t> HeadlessNetwork::reachability_flags() {
    std::lock_guard lock(mutex_);
    return flags_;
}

std::vector<std::string> HeadlessNetwork::interface_names() {
    std::lock_guard lock(mutex_);
    return interfaces_;
}

std::optional<std::vector<platform::InterfaceState>> HeadlessNetwork::interface_states() {
    std::lock_guard lock(mutex_);
    return store_;
}

void HeadlessNetwork::set_flags(std::optional<std::uint32_t> flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
}

void HeadlessNetwork::set_interfaces(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    interfaces_ = std::move(names);
}

void HeadlessNetwork::set_store(std::optional<std::vector<platform::InterfaceState>> store) {
    std::lock_guard lock(mutex_);
    store_ = std::move(store);
}

void HeadlessNetwork::set_follow_fails(bool fails) {
    std::lock_guard lock(mutex_);
    follow_fails_ = fails;
}

bool HeadlessNetwork::followed() const {
    std::lock_guard lock(mutex_);
    return bool(reachability_);
}

void HeadlessNetwork::report_reachability(std::optional<std::uint32_t> flags) {
    std::function<void(std::uint32_t)> callback;
    std::uint32_t given = 0;
    {
        std::lock_guard lock(mutex_);
        callback = reachability_;
        given = flags.value_or(flags_.value_or(0));
    }
    if (callback) callback(given);
}

void HeadlessNetwork::report_addresses() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback = addresses_;
    }
    if (callback) callback();
}

namespace control {
namespace {

// {"op":"network"[,"flags":n|null][,"interfaces":[name,…]][,"store":{"<key>":<any value>,…}|null]
//  [,"followFails":bool]}  sets what is given
std::string network_op(HeadlessDesktop& desktop, const Json& request) {
    auto& model = desktop.network();
    if (auto flags = request.find("flags"); flags != request.end()) {
        if (flags->is_null()) model.set_flags(std::nullopt);
        else if (flags->is_number_unsigned()) model.set_flags(flags->get<std::uint32_t>());
        else return err("network needs \"flags\" as a whole number or null.");
    }
    if (auto names = request.find("interfaces"); names != request.end()) {
        if (!names->is_array()) return err("network needs \"interfaces\" as an array.");
        std::vector<std::string> listed;
        for (const auto& name : *names)
            if (name.is_string()) listed.push_back(name.get<std::string>());
        model.set_interfaces(std::move(listed));
    }
    if (auto store = request.find("store"); store != request.end()) {
        if (store->is_null()) {
            model.set_store(std::nullopt);
        } else if (store->is_object()) {
            std::vector<platform::InterfaceState> states;
            for (const auto& [key, value] : store->items()) states.push_back({key, nlohmann::json(value)});
            model.set_store(std::move(states));
        } else {
            return err("network needs \"store\" as an object or null.");
        }
    }
    if (auto fails = request.find("followFails"); fails != request.end() && fails->is_boolean())
        model.set_follow_fails(fails->get<bool>());
    return ok(true);
}

// {"op":"network_report","kind":"reachability"|"addresses"[,"flags":n]}
//   the system reports a change; runs on the main thread
std::string network_report_op(HeadlessDesktop& desktop, const Json& request) {
    const auto kind = text(request, "kind").value_or("reachability");
    std::optional<std::uint32_t> flags;
    if (auto given = request.find("flags"); given != request.end() && given->is_number_unsigned())
        flags = given->get<std::uint32_t>();
    desktop.post([&desktop, kind, flags] {
        if (kind == "addresses") desktop.network().report_addresses();
        else desktop.network().report_reachability(flags);
    });
    return after_earlier_actions(desktop, [] { return ok(true); });
}

constexpr Operation kNetworkOperations[] = {
    {"network", network_op},
    {"network_report", network_report_op},
};

}  // namespace

std::span<const Operation> network_operations() { return kNetworkOperations; }

}  // namespace control
}  // namespace wynd::headless
