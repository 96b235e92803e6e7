// The GTK desktop's wake from sleep against a logind of the test's own: a
// private dbus-daemon stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS),
// one connection owns org.freedesktop.login1 and another does not; both
// emit PrepareForSleep, and only the owner's end of a sleep counts. Without
// logind the clocks tell: a clock source of the test's own drives the
// detector.

#include <gtest/gtest.h>
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "backends/gtk/impl.hpp"
#include "gtk/support/private_bus.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;

// A plain connection to the bus; GDBus does its I/O on a thread of its own.
class Peer {
public:
    explicit Peer(const std::string& address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~Peer() {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    bool connected() const { return connection_ != nullptr; }

    // Takes the name (true when this connection is its primary owner now).
    bool own(const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;
    }

    void prepare_for_sleep(bool sleeping) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", g_variant_new("(b)", sleeping ? TRUE : FALSE), nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    GDBusConnection* connection_ = nullptr;
};

TEST(GtkWake, OnlyTheEndOfASleepFromLogindsOwnerIsHeard) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    Peer logind(bus.address());
    Peer impostor(bus.address());
    ASSERT_TRUE(logind.connected() && impostor.connected());
    ASSERT_TRUE(logind.own("org.freedesktop.login1"));

    auto wake = gtk::make_wake();
    std::atomic<int> wakes{0};
    wake->observe([&] { ++wakes; });
    ASSERT_TRUE(gtk::wake_listening(*wake));

    // Anyone may send a signal that looks like logind's.
    impostor.prepare_for_sleep(false);
    // Going to sleep is not a wake.
    logind.prepare_for_sleep(true);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(wakes.load(), 0);

    logind.prepare_for_sleep(false);
    for (int i = 0; i < 1000 && wakes.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakes.load(), 1);

    wake.reset();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(GtkWake, WithoutASystemBusLogindIsNotWatched) {
    TempDir dir("wynd-nobus");
    auto wake = gtk::make_wake({.bus_address = "unix:path=" + (dir.path() / "missing").string()});
    wake->observe([] {});
    EXPECT_FALSE(gtk::wake_listening(*wake));
}

// Each case: how far CLOCK_BOOTTIME runs ahead of CLOCK_MONOTONIC at the
// first reading and at each later look, in milliseconds, and the looks that
// find a sleep.
TEST(GtkSleepGap, OnlyAGrowthPastTheThresholdIsASleep) {
    struct Case {
        const char* what;
        std::vector<long> gaps;
        std::vector<bool> slept;
    };
    const Case cases[] = {
        {"steady clocks", {0, 0, 0, 0}, {false, false, false}},
        {"a sleep before the first reading", {3'600'000, 3'600'000}, {false}},
        {"a growth of exactly the threshold", {500, 2'500}, {false}},
        {"a growth just past it, once", {500, 2'501, 2'501, 2'501}, {true, false, false}},
        {"two sleeps", {0, 60'000, 60'000, 7'260'000}, {true, false, true}},
        {"small growths that add up", {0, 1'500, 3'000, 4'500}, {false, false, false}},
        {"a gap that shrinks", {10'000, 0}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t next = 0;
        gtk::SleepGap gap([&] { return std::chrono::nanoseconds(std::chrono::milliseconds(c.gaps.at(next++))); });
        std::vector<bool> slept;
        while (next < c.gaps.size()) slept.push_back(gap.slept());
        EXPECT_EQ(slept, c.slept);
    }
    // The system's clocks: CLOCK_BOOTTIME never runs behind.
    EXPECT_GE(gtk::SleepGap::system_gap().count(), 0);
}

}  // namespace
}  // namespace wynd::testing
