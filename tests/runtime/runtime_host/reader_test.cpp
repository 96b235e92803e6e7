// The reader thread over a real pipe: routing, and where it stops.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <unistd.h>

#include "base/process.hpp"
#include "common/stderr_capture.hpp"
#include "runtime/reader.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;

struct Routed {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    ReplyRoutes routes() {
        return {
            .native = [this](NativeRequest request) { add("native " + request.id + " " + std::string(request.operation.tag())); },
            .restart_ready = [this] { add("restartready"); },
            .restart_failed = [this] { add("restartfailed"); },
        };
    }
};

// Writes `text` into a pipe from another thread and runs the reader on it
// until it ends. Gives what reached the reply channel, in order.
std::vector<std::string> read_all(const std::string& text, Routed& routed, std::string* log = nullptr) {
    base::ignore_sigpipe();
    auto pipe = base::make_pipe();
    std::optional<testing::StderrCapture> capture(std::in_place);
    std::thread writer([fd = pipe->write.release(), text] {
        (void)base::write_all(fd, text);
        ::close(fd);
    });
    auto [sender, receiver] = base::unbounded_channel<Reply>();
    run_reader(routed.routes(), std::move(pipe->read), std::move(sender));
    writer.join();
    const std::string captured = capture->text();
    capture.reset();
    if (log) *log = captured;
    std::vector<std::string> kinds;
    while (auto reply = receiver.try_recv()) kinds.emplace_back(reply_kind_name(reply->kind));
    EXPECT_TRUE(receiver.is_closed()) << "the reader dropped its sending end";
    return kinds;
}

const std::string READY =
    R"({"type":"ready","url":"http://127.0.0.1:1","token":")" + std::string(32, 't') + "\"}\n";

TEST(Reader, StopsAtTheFirstInvalidLineWithoutEchoingIt) {
    Routed routed;
    std::string log;
    auto kinds = read_all("{\"type\":\"upgrading\"}\nhello secret-token\n" + READY, routed, &log);
    EXPECT_EQ(kinds, std::vector<std::string>{"upgrading"});
    EXPECT_EQ(log, "Wynd stopped reading its runtime: the runtime wrote a line it cannot read.\n");
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(routed.events, std::vector<std::string>{"restartfailed"}) << "called once when the reader ends";
}

TEST(Reader, StopsAtInvalidUtf8) {
    Routed routed;
    std::string log;
    auto kinds = read_all("{\"type\":\"busy\"}\n\xc3\x28\n" + READY, routed, &log);
    EXPECT_EQ(kinds, std::vector<std::string>{"busy"});
    EXPECT_NE(log.find("not UTF-8"), std::string::npos);
}

TEST(Reader, RoutesEachKind) {
    Routed routed;
    auto kinds = read_all(
        "{\"type\":\"native\",\"id\":\"n1\",\"operation\":\"restart\"}\r\n"
        "{\"type\":\"restartscheduled\"}\n"
        "{\"type\":\"restartready\"}\n"
        "  {\"type\":\"origins\"}  \n"
        "{\"type\":\"restartfailed\"}\n"
        "{\"type\":\"stopped\"}",  // the last line has no LF
        routed);
    EXPECT_EQ(kinds, (std::vector<std::string>{"origins", "stopped"}));
    EXPECT_EQ(routed.events,
              (std::vector<std::string>{"native n1 restart", "restartready", "restartfailed", "restartfailed"}));
}

TEST(Reader, ReadsLinesLongerThanItsBuffer) {
    Routed routed;
    std::string migration(1 << 20, 'm');
    auto kinds = read_all(R"({"type":"ready","url":"http://127.0.0.1:1","token":")" + std::string(32, 't') +
                              R"(","migration":")" + migration + "\"}\n",
                          routed);
    EXPECT_EQ(kinds, std::vector<std::string>{"ready"});
}

TEST(Reader, AnOverlongLineEndsTheReader) {
    Routed routed;
    std::string huge = "{\"type\":\"busy\",\"note\":\"" + std::string(65u << 20, 'x') + "\"}\n";
    auto kinds = read_all("{\"type\":\"busy\"}\n" + huge + "{\"type\":\"stopped\"}\n", routed);
    EXPECT_EQ(kinds, std::vector<std::string>{"busy"});
}

TEST(Reader, EndsWhenTheHostIsDropped) {
    Routed routed;
    base::ignore_sigpipe();
    auto pipe = base::make_pipe();
    auto [sender, receiver] = base::unbounded_channel<Reply>();
    receiver = base::Receiver<Reply>();  // the host is gone
    ASSERT_TRUE(base::write_all(pipe->write.get(), "{\"type\":\"busy\"}\n"));
    // The write end stays open: only the failed send can end the loop.
    run_reader(routed.routes(), std::move(pipe->read), std::move(sender));
    EXPECT_EQ(routed.events, std::vector<std::string>{"restartfailed"});
}

}  // namespace
}  // namespace wynd
