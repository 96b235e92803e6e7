#pragma once
// A host over a real child process whose replies the test writes itself, on
// a manual clock. The runtime's input is a pipe whose other end the test
// reads (or hands to the child).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/exec/channel.hpp"
#include "base/process.hpp"
#include "runtime/host.hpp"

namespace wynd::testing_support {

class ManualTime {
public:
    ManualTime() { base::set_default_clock(&clock); }
    ~ManualTime() { base::set_default_clock(nullptr); }
    base::ManualClock clock;
};

struct FakeRuntime {
    enum class Child {
        sleeper,        // sleeps; the input pipe is read by the test
        exits_on_line,  // reads one input line, then exits 0
        closed_input,   // closes its input at once and sleeps
    };

    // Call after the manual clock is installed: the reply channel takes the
    // default clock when it is made.
    explicit FakeRuntime(Child kind = Child::sleeper);

    Host& host() { return *host_; }
    std::optional<Host> take() { return std::move(host_); }

    // Everything written to the runtime's input so far (sleeper only).
    std::string written();

    void reply(Reply reply) { (void)replies.send(std::move(reply)); }
    void reply(ReplyKind kind) { reply(Reply{kind, std::monostate{}}); }
    // Closes the reply channel as a reader that ended would.
    void disconnect() { replies = base::Sender<Reply>(); }
    // Closes the test's end of the input pipe, so writes fail.
    void close_input_reader();

    base::Sender<Reply> replies;
    base::UniqueFd input_reader;
    pid_t pid = -1;

private:
    std::optional<Host> host_;
};

// Whether `pid` exists and is not a zombie.
bool process_alive(pid_t pid);

// Waits in real time until `pid` is a zombie or gone.
void await_exit(pid_t pid);

}  // namespace wynd::testing_support
