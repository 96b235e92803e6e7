// The window list of the real Linux desktop under Xvfb, read from another
// client's windows as the X server holds them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "backends/gtk/impl.hpp"
#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/scoped_env.hpp"
#include "observation/window_list/window_list.hpp"

namespace wynd::testing {
namespace {

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

class X11Windows : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        helper.emplace(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}});
        list = gtk::make_window_list(nullptr);
    }
    // Sends one command; answers the window's XID.
    std::uint32_t send(const std::string& command) {
        EXPECT_TRUE(helper->write(command + "\n"));
        auto answer = helper->read_line();
        EXPECT_TRUE(answer && answer->starts_with("ok ")) << command << " -> " << answer.value_or("nothing");
        return answer && answer->starts_with("ok ") ? std::uint32_t(std::stoul(answer->substr(3))) : 0;
    }
    std::vector<window_list::Row> rows() {
        auto entries = list->on_screen();
        EXPECT_TRUE(entries) << "the server gave no list";
        std::vector<window_list::Row> out;
        for (const auto& entry : entries.value_or(std::vector<platform::WindowEntry>{}))
            if (auto row = window_list::read_row(entry)) out.push_back(*row);
        return out;
    }
    std::optional<window_list::Row> row_of(std::uint32_t number) {
        for (auto& row : rows())
            if (row.number == number) return row;
        return std::nullopt;
    }
    // Positions in the list, front first (-1: absent).
    int position(std::uint32_t number) {
        const auto all = rows();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].number == number) return int(i);
        return -1;
    }

    std::optional<ChildProcess> helper;
    std::unique_ptr<platform::WindowList> list;
};

TEST_F(X11Windows, RowsCarryWhatTheServerKnows) {
    const auto a = send("new a 10 20 200 100");
    send("title a " + hex("Alpha"));
    send("pid a " + std::to_string(::getpid()));  // claims to be the desktop
    auto row = row_of(a);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->owner_pid, std::uint32_t(helper->pid())) << "the server's pid, not the one the client wrote";
    EXPECT_EQ(row->owner_name, "Helper");
    EXPECT_EQ(row->name, "Alpha");
    EXPECT_EQ(row->layer, 0);
    EXPECT_EQ(row->alpha, 1.0);
    const auto primary = gtk::known_primary_origin();
    EXPECT_EQ(row->bounds, (window_list::Bounds{10.0 - primary.first, 20.0 - primary.second, 200, 100}));

    struct Case {
        const char* name;
        std::string command;
        std::function<void(const std::optional<window_list::Row>&)> check;
    };
    const Case cases[] = {
        {"an invalid UTF-8 title", "title a " + hex("x\xFFy"),
         [](auto& r) { ASSERT_TRUE(r); EXPECT_EQ(r->name, "x\xEF\xBF\xBDy"); }},
        {"a Latin-1 WM_NAME without _NET_WM_NAME", "title a \nwmname a " + hex("caf\xE9"),
         [](auto& r) { ASSERT_TRUE(r); EXPECT_EQ(r->name, "caf\xC3\xA9"); }},
        {"half opaque", "opacity a 2147483648",
         [](auto& r) { ASSERT_TRUE(r); EXPECT_NEAR(r->alpha, 0.5, 1e-9); }},
        {"kept above", "state a _NET_WM_STATE_ABOVE", [](auto& r) { ASSERT_TRUE(r); EXPECT_EQ(r->layer, 3); }},
        {"a dock", "type a _NET_WM_WINDOW_TYPE_DOCK", [](auto& r) { ASSERT_TRUE(r); EXPECT_EQ(r->layer, 20); }},
        {"a tooltip", "type a _NET_WM_WINDOW_TYPE_TOOLTIP", [](auto& r) { ASSERT_TRUE(r); EXPECT_EQ(r->layer, 101); }},
        {"a desktop window", "type a _NET_WM_WINDOW_TYPE_DESKTOP", [](auto& r) { EXPECT_FALSE(r); }},
        {"back to normal", "type a _NET_WM_WINDOW_TYPE_NORMAL", [](auto& r) { EXPECT_TRUE(r); }},
        {"hidden", "state a _NET_WM_STATE_HIDDEN", [](auto& r) { EXPECT_FALSE(r); }},
        {"shown again", "state a _NET_WM_STATE_MAXIMIZED_VERT", [](auto& r) { EXPECT_TRUE(r); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream commands(c.command);
        for (std::string command; std::getline(commands, command);) send(command);
        c.check(row_of(a));
    }
    send("move a 30 40");
    row = row_of(a);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bounds.x, 30.0 - primary.first);
    send("close a");
    EXPECT_FALSE(row_of(a));
}

TEST_F(X11Windows, TheListRunsFrontToBack) {
    const auto a = send("new a 0 0 50 50");
    const auto b = send("new b 10 10 50 50");
    EXPECT_LT(position(b), position(a)) << "the later window is in front";
    send("raise a");
    EXPECT_LT(position(a), position(b));
    EXPECT_GE(position(b), 0);
}

// A listing gives again what the one before read unless the server reported
// a change since; every kind of change is seen at the very next listing.
TEST_F(X11Windows, ChangesSinceTheLastListingAreSeenAtTheNext) {
    const auto a = send("new a 10 10 80 60");
    ASSERT_TRUE(row_of(a));
    EXPECT_EQ(list->on_screen(), list->on_screen()) << "nothing changed in between";
    const auto b = send("new b 20 20 80 60");
    EXPECT_EQ(position(b), 0) << "a window mapped after a listing, in front";
    send("title b " + hex("Beta"));
    EXPECT_EQ(row_of(b).value_or(window_list::Row{}).name, "Beta");
    send("raise a");
    EXPECT_LT(position(a), position(b)) << "restacked";
    send("move b 70 90");
    const auto primary = gtk::known_primary_origin();
    EXPECT_EQ(row_of(b).value_or(window_list::Row{}).bounds.y, 90.0 - primary.second);
    send("state b _NET_WM_STATE_HIDDEN");
    EXPECT_FALSE(row_of(b));
    send("state b _NET_WM_STATE_ABOVE");
    EXPECT_EQ(row_of(b).value_or(window_list::Row{}).layer, 3);
    send("close b");
    EXPECT_EQ(position(b), -1);
    EXPECT_EQ(position(a), 0);
}

}  // namespace
}  // namespace wynd::testing

namespace wynd::testing {
namespace {

// A display of its own with openbox managing it, so the list comes from the
// window manager's stacking list and clients sit in frames.
TEST(X11WindowsManaged, OrderAndRowsFollowTheWindowManager) {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/openbox"))
        GTEST_SKIP() << "needs Xvfb and openbox";
    ChildProcess server(ChildProcess::Options{.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}});
    auto number = server.read_line(std::chrono::seconds(10));
    ASSERT_TRUE(number) << "Xvfb did not start";
    const std::string display = ":" + *number;
    // The listing connects to the display DISPLAY names; the tests after
    // this one keep their own.
    ScopedEnv on_display("DISPLAY", display);
    auto env = Environment::current();
    env.set("DISPLAY", display);
    ChildProcess manager(ChildProcess::Options{.argv = {"/usr/bin/openbox"}, .env = env});
    ChildProcess helper(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}, .env = env});
    auto list = gtk::make_window_list(nullptr);
    auto send = [&](const std::string& command) -> std::uint32_t {
        EXPECT_TRUE(helper.write(command + "\n"));
        auto answer = helper.read_line();
        return answer && answer->starts_with("ok ") ? std::uint32_t(std::stoul(answer->substr(3))) : 0;
    };
    auto rows = [&] {
        std::vector<window_list::Row> out;
        for (const auto& entry : list->on_screen().value_or(std::vector<platform::WindowEntry>{}))
            if (auto row = window_list::read_row(entry)) out.push_back(*row);
        return out;
    };
    // Positions of `a` and `b` once both are listed (the manager maps them).
    auto order = [&](std::uint32_t a, std::uint32_t b) {
        int pa = -1, pb = -1;
        const auto listed = rows();
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (listed[i].number == a) pa = int(i);
            if (listed[i].number == b) pb = int(i);
        }
        return std::pair{pa, pb};
    };
    auto until = [](auto done) {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             !done() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    const auto a = send("new a 100 100 200 100");
    send("title a " + hex("Alpha"));
    const auto b = send("new b 150 150 200 100");
    EXPECT_TRUE(until([&] { auto [pa, pb] = order(a, b); return pa >= 0 && pb >= 0 && pb < pa; }))
        << "the later window in front";
    send("raise a");
    EXPECT_TRUE(until([&] { auto [pa, pb] = order(a, b); return pa >= 0 && pb >= 0 && pa < pb; }))
        << "raised to the front";
    auto row_of = [&](std::uint32_t number) {
        std::optional<window_list::Row> found;
        for (const auto& row : rows())
            if (row.number == number) found = row;
        return found;
    };
    auto alpha = row_of(a);
    ASSERT_TRUE(alpha) << "the client window's own number";
    EXPECT_EQ(alpha->name, "Alpha");
    EXPECT_EQ(alpha->owner_pid, std::uint32_t(helper.pid()));
    EXPECT_EQ(alpha->bounds.width, 200);
    // The manager moves the frame, not the client inside it: the client's
    // place on the root still follows.
    send("move a 400 300");
    EXPECT_TRUE(until([&] {
        auto moved = row_of(a);
        return moved && moved->bounds.x - alpha->bounds.x == 300 && moved->bounds.y - alpha->bounds.y == 200;
    })) << "moved by (300, 200)";
    send("close b");
    EXPECT_TRUE(until([&] { return order(a, b).second == -1; }));
}

}  // namespace
}  // namespace wynd::testing
