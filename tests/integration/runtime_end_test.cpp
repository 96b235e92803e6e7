// A runtime that ends while nobody stops it: the installed host's runtime
// (the stand-in's process tree: the runtime, a shell and its sleep, all in
// the runtime's process group) is killed from outside. The desktop reaps it,
// ends its group and says so once; a quit, restart or installation under way
// owns the end instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "common/uri_component.hpp"
#include "integration/support/permission_app.hpp"
#include "integration/support/startup_desktop.hpp"
#include "main/runtime/launch.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "shell/channel.hpp"
#include "shell/invoke.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const std::string KILLED = "Wynd's runtime ended unexpectedly: signal 9\n";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Whether `pid` is still in the process table: running or a zombie nobody
// reaped yet.
bool listed(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

bool zombie(pid_t pid) { return listed(pid) && !alive(pid); }

// Waits until `done()` holds (true) or `patience` passes.
template <class F>
bool eventually(F done) {
    for (const auto deadline = std::chrono::steady_clock::now() + patience; !done();) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<pid_t> full_tree(const StandinRun& run) {
    (void)eventually([&] { return run.tree().size() >= 3; });
    return run.tree();
}

bool any_alive(const std::vector<pid_t>& pids) { return std::ranges::any_of(pids, alive); }

// In one process: the Desktop of a headless application with a process-tree
// runtime installed, whose reader tells the test when its end hook returned.
class RuntimeEnd : public ::testing::Test {
protected:
    void install() {
        run.emplace("process-tree");
        auto routes = reply_routes(*t.app);
        auto done = std::make_shared<std::promise<void>>();
        hook_returned = done->get_future();
        routes.ended = [inner = std::move(routes.ended), done](RuntimeId runtime) {
            inner(runtime);
            done->set_value();
        };
        auto launched = run->launch(std::move(routes));
        ASSERT_TRUE(launched) << launched.error();
        auto ready = PendingHost(std::move(*launched)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        ASSERT_TRUE(t.runtime->install(std::move(*ready)));
        tree = full_tree(*run);
        ASSERT_EQ(tree.size(), 3u) << "runtime, shell and sleep";
    }

    PermissionApp t;
    std::optional<StandinRun> run;
    std::future<void> hook_returned;
    std::vector<pid_t> tree;
};

TEST_F(RuntimeEnd, OnlyAnEndNobodyOwnsIsReapedAndTold) {
    struct Case {
        const char* name;
        std::atomic<bool> Desktop::*flag;  // set while the runtime ends
        bool host_lock_held;
        bool told;
    };
    const Case cases[] = {
        {"nothing under way", nullptr, false, true},
        {"a quit, restart or installation holds preparing", &Desktop::preparing, false, false},
        {"a quit began", &Desktop::quit_requested, false, false},
        {"a restart began", &Desktop::restarting, false, false},
        {"the host lock's holder owns the end", nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(install());
        const pid_t runtime = tree[0];
        const auto connection = t.runtime->runtime_connection();
        ASSERT_TRUE(connection);
        StderrCapture log;
        if (c.flag) (t.runtime.get()->*c.flag).store(true);
        {
            std::optional<Desktop::HostSlot::LockResult> held;
            if (c.host_lock_held) held.emplace(t.runtime->host.lock());
            ASSERT_EQ(::kill(runtime, SIGKILL), 0);
            ASSERT_EQ(hook_returned.wait_for(patience), std::future_status::ready);
        }
        if (c.flag) (t.runtime.get()->*c.flag).store(false);

        if (c.told) {
            EXPECT_EQ(log.text(), KILLED);
            EXPECT_FALSE(listed(runtime)) << "reaped";
            EXPECT_TRUE(eventually([&] { return !any_alive(tree); })) << "the runtime's group was killed";
            // The host stays installed, with its connection, until another
            // replaces it.
            auto kept = t.runtime->runtime_connection();
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->url, connection->url);
        } else {
            EXPECT_EQ(log.text(), "");
            EXPECT_TRUE(zombie(runtime)) << "left to the owner of the end";
            EXPECT_TRUE(alive(tree[1]) && alive(tree[2])) << "the group too";
        }
        // Dropping the host reaps the runtime and ends its whole group.
        std::optional<Host> previous;
        if (auto slot = t.runtime->host.lock()) previous = t.runtime->replace_host(*slot, std::nullopt);
        previous.reset();
        EXPECT_FALSE(listed(runtime));
        EXPECT_TRUE(eventually([&] { return !any_alive(tree); }));
    }
}

// A page fetch of `path` on the runtime through the page's channel `channel`:
// the first message the channel received.
json page_fetch(StartupDesktop& desktop, const json& connection, const std::string& path, std::uint64_t channel) {
    const json description = {{"channel", shell::channel_reference(channel)},
                              {"method", "GET"},
                              {"headers", json::array({json::array({"Authorization", "Bearer " +
                                                                                         connection["token"].get<std::string>()})})},
                              {"url", connection["url"].get<std::string>() + path}};
    const std::string page = "wynd-page://localhost/window.html";
    const json accepted = desktop.ask({{"op", "invoke"},
                                       {"window", "window"},
                                       {"url", page},
                                       {"command", "runtime_fetch"},
                                       {"args", json::array()},
                                       {"headers", json::object({{std::string(runtime_proxy::REQUEST_HEADER),
                                                                  encode_uri_component(description.dump())}})}});
    if (!accepted.contains("ok")) return accepted;
    json collected;
    (void)eventually([&] {
        collected = desktop.ask({{"op", "invoke"},
                                 {"window", "window"},
                                 {"url", page},
                                 {"command", std::string(shell::CHANNEL_COLLECT_COMMAND)},
                                 {"args", json::object({{"id", channel}})}});
        return !collected.contains("ok") || !collected["ok"].is_null();
    });
    return collected.contains("ok") ? collected["ok"]["message"] : collected;
}

TEST(RuntimeEndProcess, AKilledRuntimeIsReapedWithItsGroupAndPageFetchesFailPlainly) {
    TempDir dir("wynd-runtime-end");
    const auto bundle = make_entry_bundle(dir.path());
    StandinRun names;  // only its tree file's place
    StartupDesktop desktop(dir.path(), bundle, "desktop",
                           {{"WYND_STANDIN_SCENARIO", "process-tree"},
                            {"WYND_STANDIN_TREE_FILE", names.tree_file().string()}});
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready")) << desktop.log();
    json connection;
    ASSERT_TRUE(eventually([&] {
        connection = desktop.invoke("window", "runtime_connection");
        return connection.contains("ok");
    })) << connection.dump();
    const auto tree = full_tree(names);
    ASSERT_EQ(tree.size(), 3u) << "runtime, shell and sleep";
    const pid_t runtime = tree[0];
    EXPECT_EQ(page_fetch(desktop, connection["ok"], "/health", 1).value("type", ""), "head") << "the runtime answers";

    ASSERT_EQ(::kill(runtime, SIGKILL), 0);
    EXPECT_TRUE(eventually([&] { return !listed(runtime); })) << "the runtime was never reaped";
    EXPECT_TRUE(eventually([&] { return !any_alive(tree); })) << "its group outlived it";
    EXPECT_TRUE(eventually([&] { return desktop.log().find(KILLED) != std::string::npos; })) << desktop.log();
    EXPECT_EQ(page_fetch(desktop, connection["ok"], "/health", 2),
              json({{"type", "error"}, {"message", "Wynd's runtime did not answer."}}));

    EXPECT_TRUE(desktop.ask({{"op", "quit"}}).contains("ok"));
    const auto ended = desktop.process().wait(patience);
    ASSERT_TRUE(ended) << desktop.log();
    EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << desktop.log();
    EXPECT_EQ(count_of(desktop.log(), "ended unexpectedly"), 1u) << desktop.log();
}

}  // namespace
}  // namespace wynd::testing
