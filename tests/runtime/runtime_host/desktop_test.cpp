// Desktop's state and its line writers over a real pipe.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "base/process.hpp"
#include "runtime/connecting.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_host/support/fake_runtime.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeRuntime;

// Reads what the runtime received until `expected` bytes arrived (or 5 s).
std::string read_until(FakeRuntime& runtime, std::size_t expected) {
    std::string out;
    for (int i = 0; i < 1000 && out.size() < expected; ++i) {
        out += runtime.written();
        if (out.size() < expected) std::this_thread::sleep_for(5ms);
    }
    return out;
}

// Holds a lock on another thread until released.
class HeldElsewhere {
public:
    template <class Lockable>
    explicit HeldElsewhere(Lockable& guarded) {
        thread_ = std::thread([this, &guarded] {
            auto guard = guarded.lock();
            taken_.count_down();
            release_.wait();
        });
        taken_.wait();
    }
    ~HeldElsewhere() {
        release_.count_down();
        thread_.join();
    }

private:
    std::latch taken_{1};
    std::latch release_{1};
    std::thread thread_;
};

Host ready_host(FakeRuntime& runtime) { return *runtime.take(); }

TEST(Desktop, BeforeAnyHostEverythingIsUnavailableButStarting) {
    auto desktop = Desktop::starting();
    EXPECT_TRUE(desktop->is_runtime_starting());
    auto connection = desktop->runtime_connection();
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), "Runtime unavailable");
    desktop->send_host_frame({{"type", "running-apps"}});  // dropped, no crash
    EXPECT_FALSE(desktop->publish("x"));
    EXPECT_FALSE(desktop->publish_snapshot("x"));
    auto origins = desktop->try_set_runtime_origins({"a"});
    ASSERT_FALSE(origins);
    EXPECT_EQ(origins.error(), "Runtime unavailable");
}

TEST(Desktop, QueuedWritersKeepTheirOrderOnOneLink) {
    FakeRuntime runtime;
    auto desktop = Desktop::create(ready_host(runtime));
    ASSERT_TRUE(desktop);
    (*desktop)->native_reply("7", NativeResult::success({{"granted", true}}));
    (*desktop)->send_host_frame(nlohmann::ordered_json{{"apps", nlohmann::ordered_json::array()}, {"type", "running-apps"}});
    (*desktop)->send_host_line(R"({"type":"network","online":true})");
    std::string expected = "{\"type\":\"native-result\",\"id\":\"7\",\"outcome\":{\"Ok\":{\"granted\":true}}}\n"
                           "{\"apps\":[],\"type\":\"running-apps\"}\n"
                           "{\"type\":\"network\",\"online\":true}\n";
    EXPECT_EQ(read_until(runtime, expected.size()), expected);
    EXPECT_FALSE((*desktop)->is_runtime_starting());
}

// While the pipe is full the lines queue, and they reach the runtime in
// order, those sent while the queue drains too.
TEST(Desktop, LinesKeepTheirOrderWhileThePipeFillsAndDrains) {
    base::ignore_sigpipe();
    auto pipe = base::make_pipe();
    ASSERT_TRUE(pipe);
    auto link = RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(InputPipe(pipe->write.release())),
                                std::nullopt);
    const std::string filler(90, 'x');
    std::string expected;
    auto send = [&](int n) {
        const std::string line = std::to_string(n) + " " + filler;
        expected += line + "\n";
        EXPECT_TRUE(link.send(line));
    };
    // Far more than a pipe holds, sent before anything is read.
    for (int n = 0; n < 3000; ++n) send(n);
    std::string out;
    char buffer[8192];
    bool more_sent = false;
    while (out.size() < expected.size()) {
        ssize_t got = ::read(pipe->read.get(), buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        out.append(buffer, std::size_t(got));
        if (!more_sent && out.size() > expected.size() / 2) {  // more arrive while the queue drains
            for (int n = 3000; n < 3100; ++n) send(n);
            more_sent = true;
        }
    }
    EXPECT_EQ(out, expected);
    // Drained: the writer still takes the next line.
    send(9999);
    ssize_t got = ::read(pipe->read.get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer, std::size_t(got)), "9999 " + filler + "\n");
}

TEST(Desktop, AnOutcomeThatCannotBeWrittenStillAnswersOnce) {
    // A text that is not UTF-8: a success becomes a failure holding the
    // writer's text, a failure record becomes null.
    FakeRuntime runtime;
    auto desktop = Desktop::create(ready_host(runtime));
    ASSERT_TRUE(desktop);
    (*desktop)->native_reply("ok", NativeResult::success({{"title", "caf\xe9"}}));
    (*desktop)->native_reply("err", NativeResult::failure({{"kind", "input"}, {"message", "\xff"}}));
    (*desktop)->native_reply("after", NativeResult::success(nullptr));
    const std::string last = "{\"type\":\"native-result\",\"id\":\"after\",\"outcome\":{\"Ok\":null}}\n";
    std::string out;
    for (int i = 0; i < 1000 && !out.ends_with(last); ++i) {
        out += runtime.written();
        if (!out.ends_with(last)) std::this_thread::sleep_for(5ms);
    }
    std::vector<nlohmann::ordered_json> lines;
    for (std::size_t start = 0, lf; (lf = out.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(nlohmann::ordered_json::parse(out.substr(start, lf - start)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["id"], "ok");
    ASSERT_TRUE(lines[0]["outcome"]["Err"]["message"].is_string());
    EXPECT_NE(lines[0]["outcome"]["Err"]["message"].get<std::string>().find("UTF-8"), std::string::npos);
    EXPECT_EQ(lines[1].dump(), R"({"type":"native-result","id":"err","outcome":{"Err":null}})");
}

TEST(Desktop, PublishReturnsFalseAtOnceWhileALockIsHeld) {
    FakeRuntime runtime;
    auto desktop = std::move(*Desktop::create(ready_host(runtime)));
    {
        HeldElsewhere input(*(**desktop->host.lock())->input());
        EXPECT_FALSE(desktop->publish(R"({"fact":1,"type":"permission"})"));
    }
    {
        HeldElsewhere host(desktop->host);
        EXPECT_FALSE(desktop->publish("y"));
        EXPECT_FALSE(desktop->publish_snapshot("y"));
        auto origins = desktop->try_set_runtime_origins({"a"});
        ASSERT_FALSE(origins);
        EXPECT_EQ(origins.error(), "Runtime unavailable");
    }
    EXPECT_TRUE(desktop->publish("z"));
    EXPECT_EQ(read_until(runtime, 2), "z\n") << "nothing of the refused lines was written";
}

TEST(Desktop, SnapshotsAreLatestWins) {
    FakeRuntime runtime;
    auto desktop = std::move(*Desktop::create(ready_host(runtime)));
    {
        HeldElsewhere input(*(**desktop->host.lock())->input());
        ASSERT_TRUE(desktop->publish_snapshot("first"));
        // The writer takes "first" and then waits for the input lock; the
        // next two offers meet in the mailbox.
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(desktop->publish_snapshot("A"));
        ASSERT_TRUE(desktop->publish_snapshot("B"));
    }
    EXPECT_EQ(read_until(runtime, 8), "first\nB\n");
}

TEST(Desktop, LinkWriterStopsAfterAWriteFailure) {
    FakeRuntime runtime;
    auto desktop = std::move(*Desktop::create(ready_host(runtime)));
    runtime.close_input_reader();
    desktop->send_host_line("lost");
    auto closed = [&] {
        auto link = desktop->link.lock();
        return (**link)->sender.is_closed();
    };
    for (int i = 0; i < 1000 && !closed(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(closed()) << "the writer ended and the link refuses further lines";
    desktop->native_reply("1", NativeResult::success(nullptr));  // dropped without error
}

TEST(Desktop, ReplaceHostQueuesTheLastNetworkLineFirst) {
    // The process's state, cleared again for the tests after this one.
    struct Told {
        Told() { **network::RUNTIME_NETWORK().lock() = network::RuntimeNetwork::no_internet; }
        ~Told() { **network::RUNTIME_NETWORK().lock() = std::nullopt; }
    } told;
    FakeRuntime old_runtime;
    auto desktop = std::move(*Desktop::create(ready_host(old_runtime)));
    FakeRuntime new_runtime;
    std::optional<Host> previous;
    {
        auto slot = desktop->host.lock();
        previous = desktop->replace_host(*slot, ready_host(new_runtime));
    }
    ASSERT_TRUE(previous);
    desktop->send_host_line("after");
    std::string expected = "{\"state\":\"no_internet\",\"type\":\"network\"}\nafter\n";
    EXPECT_EQ(read_until(new_runtime, expected.size()), expected);
    pid_t old_pid = previous->pid();
    previous.reset();
    EXPECT_FALSE(testing_support::process_alive(old_pid)) << "dropping the previous host kills it";
}

TEST(Desktop, ReplaceHostWithNothingLeavesNoLink) {
    FakeRuntime runtime;
    auto desktop = std::move(*Desktop::create(ready_host(runtime)));
    {
        auto slot = desktop->host.lock();
        desktop->replace_host(*slot, std::nullopt);
    }
    EXPECT_FALSE(desktop->runtime_connection());
    EXPECT_FALSE(desktop->publish("x"));
}

TEST(Desktop, FinishBootMergesDeferredRequests) {
    auto desktop = Desktop::starting();
    {
        auto boot = desktop->boot.lock();
        (*boot)->window_show_deferred = false;
        (*boot)->window_show_deferred = *(*boot)->window_show_deferred || true;
        (*boot)->overlay_focus_deferred = true;
    }
    auto steps = desktop->finish_boot();
    EXPECT_EQ(steps.show, DeferredShow::with_focus);
    EXPECT_TRUE(steps.overlay_focus);
    EXPECT_FALSE(steps.activate);
    EXPECT_FALSE(desktop->is_runtime_starting());
    auto again = desktop->finish_boot();
    EXPECT_EQ(again.show, DeferredShow::none);
    EXPECT_FALSE(again.overlay_focus);
}

TEST(Desktop, PoisonedBootLockDefersNothingAndIsNotStarting) {
    auto desktop = Desktop::starting();
    desktop->boot.poison();
    EXPECT_FALSE(desktop->is_runtime_starting());
    EXPECT_EQ(desktop->finish_boot().show, DeferredShow::none);
}

TEST(Desktop, InstallMakesTheConnectionAvailable) {
    FakeRuntime runtime;
    RuntimeConnection connection{"http://127.0.0.1:4100", std::string(40, 'q')};
    runtime.reply(Reply{ReplyKind::ready, ReadyReply{connection, nullptr, std::nullopt}});
    auto host = PendingHost(*runtime.take()).wait({});
    ASSERT_TRUE(host) << host.error();
    auto desktop = Desktop::starting();
    ASSERT_TRUE(desktop->install(std::move(*host)));
    auto read = desktop->runtime_connection();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, connection);
    EXPECT_TRUE(desktop->emergency.lock().value()->has_value());
    EXPECT_TRUE(desktop->is_runtime_starting()) << "the boot ends only with finish_boot";
}

}  // namespace
}  // namespace wynd
