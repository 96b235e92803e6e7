#include "base/line_reader.hpp"

#include "base/json.hpp"

#include <cerrno>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace wynd::base {

LineSplitter::LineSplitter() : LineSplitter(Options{}) {}
LineSplitter::LineSplitter(Options options) : options_(options) {}

void LineSplitter::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        const std::string_view piece = lf == std::string_view::npos ? bytes : bytes.substr(0, lf);
        if (!discarding_) pending_.append(piece);
        if (lf == std::string_view::npos) {
            // One byte of slack for a CR that may turn out to precede the LF.
            if (!discarding_ && pending_.size() > options_.max_line + 1) {
                ready_.push_back(Line{{}, true});
                pending_.clear();
                discarding_ = true;
            }
            return;
        }
        bytes.remove_prefix(lf + 1);
        if (discarding_) {
            discarding_ = false;  // the overlong line ends here; it was reported already
            continue;
        }
        if (options_.strip_cr && pending_.ends_with('\r')) pending_.pop_back();
        if (pending_.size() > options_.max_line) {
            ready_.push_back(Line{{}, true});
            pending_.clear();
        } else {
            ready_.push_back(Line{std::move(pending_), false});
            pending_ = {};
        }
    }
}

std::optional<LineSplitter::Line> LineSplitter::next() {
    if (ready_.empty()) return std::nullopt;
    Line line = std::move(ready_.front());
    ready_.pop_front();
    return line;
}

std::optional<LineSplitter::Line> LineSplitter::finish() {
    const bool was_discarding = std::exchange(discarding_, false);
    if (was_discarding || pending_.empty()) {
        pending_.clear();
        return std::nullopt;
    }
    Line line{std::exchange(pending_, {}), false};
    if (line.text.size() > options_.max_line) line = Line{{}, true};
    return line;
}

LineReader::LineReader(int fd, Options options)
    : LineReader([fd](char* buffer, std::size_t size) { return ::read(fd, buffer, size); }, options) {}

LineReader::LineReader(int fd) : LineReader(fd, Options{}) {}

LineReader::LineReader(Source source, Options options)
    : source_(std::move(source)), options_(options), splitter_(options.split) {
    buffer_.resize(options_.buffer_size == 0 ? 1 : options_.buffer_size);
}

Result<std::optional<std::string>> LineReader::read_line() {
    auto deliver = [&](LineSplitter::Line line) -> Result<std::optional<std::string>> {
        if (line.overlong)
            return fail("A line is longer than " + std::to_string(options_.split.max_line) + " bytes.");
        if (options_.require_utf8 && !json::is_valid_utf8(line.text)) return fail("A line is not valid UTF-8.");
        return std::optional<std::string>(std::move(line.text));
    };
    for (;;) {
        if (auto line = splitter_.next()) return deliver(std::move(*line));
        if (ended_) return std::optional<std::string>();
        const ssize_t n = source_(buffer_.data(), buffer_.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ended_ = true;
            return fail(std::string("Reading the stream failed: ") + std::strerror(err) + ".");
        }
        if (n == 0) {
            ended_ = true;
            if (!options_.deliver_unterminated) {
                splitter_.finish();
                return std::optional<std::string>();
            }
            if (auto last = splitter_.finish()) return deliver(std::move(*last));
            return std::optional<std::string>();
        }
        splitter_.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace wynd::base
