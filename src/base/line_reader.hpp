#pragma once
// Line framing for byte streams (pipes, sockets). Lines end at LF; the LF is
// not part of the line. Lines may be longer than the read buffer: the reader
// keeps reading until the LF or the line limit.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/error.hpp"

namespace wynd::base {

// Splits bytes pushed in by the caller into lines. Not thread-safe.
class LineSplitter {
public:
    struct Options {
        // Drop a CR that stands right before the LF.
        bool strip_cr = true;
        // Longest line kept, without its ending. A longer line is reported
        // once as overlong and its bytes up to the next LF are discarded.
        std::size_t max_line = 64u * 1024u * 1024u;
    };

    // One complete line, or the report that a line passed `max_line`.
    struct Line {
        std::string text;
        bool overlong = false;
    };

    LineSplitter();
    explicit LineSplitter(Options options);

    // Adds bytes read from the stream.
    void feed(std::string_view bytes);

    // The next complete line, or nothing until more bytes are fed.
    std::optional<Line> next();

    // At end of stream: the last line when it had no LF (an unterminated
    // trailing piece), else nothing. Leaves the splitter empty.
    std::optional<Line> finish();

private:
    Options options_;
    std::string pending_;      // bytes of the line not yet ended by LF
    std::deque<Line> ready_;   // complete lines not yet taken
    bool discarding_ = false;  // inside an overlong line, waiting for its LF
};

// Reads lines from a file descriptor (or any read function) through a fixed
// buffer. Blocking; meant for one reader thread.
class LineReader {
public:
    // Reads up to `size` bytes into `buffer`; returns the count, 0 at end of
    // stream, or -1 with errno set. EINTR is retried by the reader.
    using Source = std::function<ssize_t(char* buffer, std::size_t size)>;

    struct Options {
        std::size_t buffer_size = 8192;
        LineSplitter::Options split;
        // Deliver the unterminated last piece at end of stream as a line.
        bool deliver_unterminated = true;
        // Refuse a line that is not well-formed UTF-8 ("A line is not valid
        // UTF-8."); the bytes are otherwise passed on undecoded.
        bool require_utf8 = false;
    };

    // Reads from `fd` (not owned; the caller closes it).
    LineReader(int fd, Options options);
    explicit LineReader(int fd);
    LineReader(Source source, Options options);

    // The next line; nullopt at end of stream. An error sentence on a read
    // error ("Reading the stream failed: <reason>.") or an overlong line
    // ("A line is longer than <n> bytes."), or a line that is not UTF-8 when
    // required; reading may go on after either.
    Result<std::optional<std::string>> read_line();

private:
    Source source_;
    Options options_;
    LineSplitter splitter_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace wynd::base
