// The latest-wins snapshot writer over a real pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <latch>
#include <thread>
#include <unistd.h>

#include "base/process.hpp"
#include "runtime/snapshot_writer.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;

struct PipeInput {
    PipeInput() {
        base::ignore_sigpipe();
        auto pipe = base::make_pipe();
        reader = std::move(pipe->read);
        ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);
        input = std::make_shared<base::Guarded<InputPipe>>(InputPipe(pipe->write.release()));
    }
    // Reads until `expected` bytes came; gives up after a bound that only a
    // broken writer reaches.
    std::string read_until(std::size_t expected) {
        std::string out;
        char buffer[256];
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
            if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
            else std::this_thread::sleep_for(2ms);
        }
        return out;
    }
    // What the pipe holds now, without waiting for more.
    std::string read_available() {
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    base::UniqueFd reader;
    RuntimeInput input;
};

// Waits until the writer thread has taken the pending line out of the
// mailbox (it then waits for the input lock the test holds).
bool taken(const snapshot_writer::SnapshotWriter& writer) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        {
            std::lock_guard lock(writer.shared()->mutex);
            if (!writer.shared()->mailbox.pending) return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

TEST(SnapshotWriter, AnOfferDuringAWriteIsWrittenRightAfterIt) {
    PipeInput pipe;
    auto writer = snapshot_writer::SnapshotWriter::start(pipe.input);
    std::optional<base::Guarded<InputPipe>::Guard> held = pipe.input->lock().value();
    ASSERT_TRUE(writer.offer("A"));
    ASSERT_TRUE(taken(writer));  // the thread took A and waits for the input lock
    ASSERT_TRUE(writer.offer("B"));
    ASSERT_TRUE(writer.offer("C"));
    held.reset();
    EXPECT_EQ(pipe.read_until(4), "A\nC\n");
}

TEST(SnapshotWriter, AWriteFailureClosesTheMailboxForGood) {
    PipeInput pipe;
    auto writer = snapshot_writer::SnapshotWriter::start(pipe.input);
    pipe.reader.reset();
    ASSERT_TRUE(writer.offer("lost"));
    bool refused = false;
    for (int i = 0; i < 5000 && !refused; ++i) {
        refused = !writer.offer("next");
        if (!refused) std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(refused);
    std::lock_guard lock(writer.shared()->mutex);
    EXPECT_TRUE(writer.shared()->mailbox.closed);
    EXPECT_FALSE(writer.shared()->mailbox.pending) << "a pending line is discarded, not written";
}

TEST(SnapshotWriter, DroppingTheWriterDiscardsThePendingLineAndEndsTheThread) {
    PipeInput pipe;
    std::weak_ptr<snapshot_writer::Shared> shared;
    {
        auto writer = snapshot_writer::SnapshotWriter::start(pipe.input);
        shared = writer.shared();
        std::optional<base::Guarded<InputPipe>::Guard> held = pipe.input->lock().value();
        ASSERT_TRUE(writer.offer("taken"));
        ASSERT_TRUE(taken(writer));
        ASSERT_TRUE(writer.offer("pending"));
        // Dropped while "pending" waits and "taken" is being written (the
        // thread waits for the input lock), then the write goes ahead.
        writer = snapshot_writer::SnapshotWriter();
        held.reset();
    }
    EXPECT_EQ(pipe.read_until(6), "taken\n");
    for (int i = 0; i < 5000 && !shared.expired(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(shared.expired()) << "the writer thread ended and let go of the state";
    // The thread has ended, so whatever it wrote is in the pipe by now.
    EXPECT_EQ(pipe.read_available(), "") << "the pending line was never written";
}

TEST(SnapshotWriter, PoisonedMailboxRefusesOffers) {
    PipeInput pipe;
    auto writer = snapshot_writer::SnapshotWriter::start(pipe.input);
    {
        std::lock_guard lock(writer.shared()->mutex);
        writer.shared()->poisoned = true;
    }
    EXPECT_FALSE(writer.offer("x"));
}

}  // namespace
}  // namespace wynd
