#pragma once
// Latest-wins writer of snapshot lines (window-list geometry): at most one
// pending line per runtime, written on a thread of its own; a newer line
// replaces a pending one that was not written yet.
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>

#include <mutex>
#include "runtime/runtime_input.hpp"

namespace wynd::snapshot_writer {

struct Mailbox {
    std::optional<std::string> pending;  // newest line not yet taken (no LF)
    bool closed = false;                 // no further line is accepted or written
};

// Shared by the SnapshotWriter and its thread. `poisoned` marks the mailbox
// unusable after a failure while it was held (as base::Guarded does; the
// condition variable needs the plain mutex).
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;  // signalled when a line is offered or the mailbox closes
    Mailbox mailbox;
    bool poisoned = false;
};

class SnapshotWriter {
public:
    SnapshotWriter() = default;
    // Starts the writer thread (detached) on `input`.
    static SnapshotWriter start(RuntimeInput input);

    SnapshotWriter(SnapshotWriter&&) noexcept = default;
    SnapshotWriter& operator=(SnapshotWriter&& other) noexcept;
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;
    // Closes the mailbox: a pending line is discarded and the thread ends.
    ~SnapshotWriter();

    // Replaces any pending line with `line` and wakes the writer. False when
    // the mailbox is closed or poisoned (the line is dropped).
    bool offer(std::string line);

    // For tests: the shared state.
    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    void close();
    std::shared_ptr<Shared> shared_;
};

// The writer thread's loop (what `start` runs).
void run(std::shared_ptr<Shared> shared, RuntimeInput input);

}  // namespace wynd::snapshot_writer
