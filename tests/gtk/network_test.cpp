// The network as the routing netlink reports it, in a network namespace of
// its own (so the machine's own network is neither read nor changed):
// interfaces, addresses and the default route added and removed with `ip`.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <glib.h>

#include "backends/gtk/impl.hpp"

namespace wynd::testing {
namespace {

// Runs in a child process inside a new network namespace; the exit status
// is the number of failed checks (77: no namespace could be made).
int check_in_namespace() {
    if (::unshare(CLONE_NEWNET) != 0) return 77;
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::cerr << "failed: " << what << std::endl;
            ++failures;
        }
    };
    auto net = gtk::make_network();
    int reports = 0, address_changes = 0;
    std::optional<std::uint32_t> last;
    auto followed = net->follow(
        [&](std::uint32_t flags) {
            ++reports;
            last = flags;
        },
        [&] { ++address_changes; });
    check(followed.has_value(), "the routing socket opens");
    auto pump = [&](auto done) {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
             !done() && std::chrono::steady_clock::now() < deadline;) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    auto sh = [](const char* command) { return std::system(command) == 0; };
    auto names = [&] { return net->interface_names(); };
    auto stored = [&](const std::string& key, const std::string& address) {
        for (const auto& state : net->interface_states().value_or(std::vector<platform::InterfaceState>{}))
            if (state.key == key && state.value.contains("Addresses"))
                for (const auto& a : state.value["Addresses"])
                    if (a == address) return true;
        return false;
    };

    check(net->reachability_flags() == 0u, "nothing up: not reachable");
    check(names().empty(), "nothing up: no interface listed");

    check(sh("ip link set lo up && ip addr add 10.1.2.3/8 dev lo"), "ip on lo");
    check(pump([&] { return address_changes > 0; }), "an address change is heard");
    check(names().empty(), "the loopback interface is never listed");
    check(stored("State:/Network/Interface/lo/IPv4", "10.1.2.3"), "the store holds lo's address");
    check(net->reachability_flags() == 0u, "an address on lo alone: not reachable");

    address_changes = 0;
    check(sh("ip link add v0 type veth peer name v1 && ip addr add 192.168.1.20/24 dev v0 && "
             "ip link set v1 up && ip link set v0 up"),
          "ip on a veth pair");
    check(pump([&] { return address_changes > 0 && std::ranges::count(names(), std::string("v0")) == 1; }),
          "the veth interface is listed once up");
    check(stored("State:/Network/Interface/v0/IPv4", "192.168.1.20"), "the store holds its address");
    check(net->reachability_flags() == 0u, "an address without a default route: not reachable");

    check(sh("ip route add default via 192.168.1.1"), "ip route add");
    check(pump([&] { return last == platform::REACHABLE; }), "a default route: reachable, and reported");
    check(net->reachability_flags() == platform::REACHABLE, "read again: reachable");

    const int before = reports;
    check(sh("ip route del default"), "ip route del");
    check(pump([&] { return reports > before && last == 0u; }), "the route removed: reported unreachable");
    return failures;
}

TEST(NetlinkNetwork, FollowsAddressesAndTheDefaultRoute) {
    if (!std::filesystem::exists("/bin/ip")) GTEST_SKIP() << "needs ip";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(check_in_namespace());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed (see the standard error above)";
}

}  // namespace
}  // namespace wynd::testing
