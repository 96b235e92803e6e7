#include "runtime/runtime_host/support/fake_runtime.hpp"

#include <fcntl.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace wynd::testing_support {

FakeRuntime::FakeRuntime(Child kind) {
    base::ignore_sigpipe();
    auto pipe = base::make_pipe();
    if (!pipe) throw std::runtime_error(pipe.error());
    base::SpawnOptions options;
    options.program = "/bin/sh";
    switch (kind) {
        case Child::sleeper: options.args = {"-c", "exec sleep 1000"}; break;
        case Child::exits_on_line:
            options.args = {"-c", "read line; exit 0"};
            options.stdin_fd = pipe->read.get();
            break;
        case Child::closed_input: options.args = {"-c", "exec 0<&-; exec sleep 1000"}; break;
    }
    options.stdout_mode = base::Stdio::null;
    options.parent_death_signal = SIGKILL;
    auto child = base::spawn(std::move(options));
    if (!child) throw std::runtime_error(child.error());
    pid = child->pid();
    if (kind == Child::sleeper) {
        input_reader = std::move(pipe->read);
        ::fcntl(input_reader.get(), F_SETFL, O_NONBLOCK);
    }
    if (kind == Child::closed_input) pipe->read.reset();
    auto [sender, receiver] = base::unbounded_channel<Reply>();
    replies = std::move(sender);
    auto input = std::make_shared<base::Guarded<InputPipe>>(InputPipe(pipe->write.release()));
    pipe->read.reset();
    host_.emplace(Host::from_parts(std::move(*child), std::move(receiver), std::move(input)));
}

std::string FakeRuntime::written() {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(input_reader.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void FakeRuntime::close_input_reader() { input_reader.reset(); }

namespace {
char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return 0;
    return text[close + 2];
}
}  // namespace

bool process_alive(pid_t pid) {
    char state = state_of(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

void await_exit(pid_t pid) {
    for (int i = 0; i < 2000 && process_alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace wynd::testing_support
