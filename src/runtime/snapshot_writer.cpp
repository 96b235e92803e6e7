#include "runtime/snapshot_writer.hpp"

#include <thread>

namespace wynd::snapshot_writer {

SnapshotWriter SnapshotWriter::start(RuntimeInput input) {
    SnapshotWriter writer;
    writer.shared_ = std::make_shared<Shared>();
    std::thread(run, writer.shared_, std::move(input)).detach();
    return writer;
}

SnapshotWriter& SnapshotWriter::operator=(SnapshotWriter&& other) noexcept {
    if (this != &other) {
        close();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

SnapshotWriter::~SnapshotWriter() { close(); }

void SnapshotWriter::close() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->poisoned) {
            shared_->mailbox.closed = true;
            shared_->mailbox.pending.reset();
        }
    }
    shared_->wake.notify_one();
    shared_.reset();
}

bool SnapshotWriter::offer(std::string line) {
    if (!shared_) return false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->poisoned || shared_->mailbox.closed) return false;
        shared_->mailbox.pending = std::move(line);
    }
    shared_->wake.notify_one();
    return true;
}

void run(std::shared_ptr<Shared> shared, RuntimeInput input) {
    for (;;) {
        std::string line;
        {
            std::unique_lock lock(shared->mutex);
            for (;;) {
                if (shared->poisoned || shared->mailbox.closed) return;
                if (shared->mailbox.pending) {
                    line = std::move(*shared->mailbox.pending);
                    shared->mailbox.pending.reset();
                    break;
                }
                shared->wake.wait(lock);
            }
        }
        bool written = false;
        if (auto pipe = input->lock()) written = (*pipe)->write_line(line).has_value();
        if (!written) {
            std::lock_guard lock(shared->mutex);
            if (!shared->poisoned) {
                shared->mailbox.closed = true;
                shared->mailbox.pending.reset();
            }
            return;
        }
    }
}

}  // namespace wynd::snapshot_writer
