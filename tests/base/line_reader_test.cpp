#include "base/line_reader.hpp"

#include <gtest/gtest.h>

#include "base/process.hpp"

namespace wynd::base {
namespace {

// A source that hands out the given bytes a few at a time.
LineReader::Source chunks(std::string bytes, std::size_t step) {
    auto data = std::make_shared<std::string>(std::move(bytes));
    auto at = std::make_shared<std::size_t>(0);
    return [data, at, step](char* buffer, std::size_t size) -> ssize_t {
        std::size_t n = std::min({step, size, data->size() - *at});
        std::copy_n(data->data() + *at, n, buffer);
        *at += n;
        return static_cast<ssize_t>(n);
    };
}

std::vector<std::string> read_all(LineReader& reader, std::vector<std::string>* errors = nullptr) {
    std::vector<std::string> lines;
    for (;;) {
        auto line = reader.read_line();
        if (!line) {
            if (!errors) ADD_FAILURE() << line.error();
            else errors->push_back(line.error());
            continue;
        }
        if (!*line) return lines;
        lines.push_back(**line);
    }
}

TEST(LineReader, SplitsAtLfAndDropsCrBeforeIt) {
    for (std::size_t step : {1u, 3u, 8192u}) {
        LineReader reader(chunks("a\r\nb\n\nc\rd\nlast", step), {});
        EXPECT_EQ(read_all(reader), (std::vector<std::string>{"a", "b", "", "c\rd", "last"})) << step;
    }
}

TEST(LineReader, ReadsLinesLongerThanItsBuffer) {
    const std::string long_line(100000, 'x');
    LineReader::Options options;
    options.buffer_size = 16;
    LineReader reader(chunks(long_line + "\nshort\n", 4096), options);
    EXPECT_EQ(read_all(reader), (std::vector<std::string>{long_line, "short"}));
}

TEST(LineReader, ReportsAnOverlongLineOnceAndGoesOn) {
    LineReader::Options options;
    options.buffer_size = 4;
    options.split.max_line = 10;
    LineReader reader(chunks("0123456789\n0123456789\r\n01234567890\nok\n", 3), options);
    std::vector<std::string> errors;
    EXPECT_EQ(read_all(reader, &errors), (std::vector<std::string>{"0123456789", "0123456789", "ok"}));
    EXPECT_EQ(errors, (std::vector<std::string>{"A line is longer than 10 bytes."}));
}

TEST(LineReader, RefusesInvalidUtf8WhenAsked) {
    LineReader::Options options;
    options.require_utf8 = true;
    LineReader reader(chunks("caf\xC3\xA9\nbad \xC3\x28\n", 5), options);
    EXPECT_EQ(reader.read_line().value(), "caf\xC3\xA9");
    auto bad = reader.read_line();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "A line is not valid UTF-8.");
    // Without the option the bytes pass undecoded (the runtime log keeps them).
    LineReader raw(chunks("bad \xC3\x28\n", 5), {});
    EXPECT_EQ(raw.read_line().value(), "bad \xC3\x28");
}

TEST(LineReader, ReadsFromAPipeUntilItCloses) {
    auto pipe = make_pipe();
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(write_all(pipe->write.get(), "{\"type\":\"ready\"}\r\nsecond\n"));
    pipe->write.reset();
    LineReader reader(pipe->read.get());
    EXPECT_EQ(read_all(reader), (std::vector<std::string>{"{\"type\":\"ready\"}", "second"}));
}

TEST(LineReader, ReportsReadErrors) {
    LineReader reader([](char*, std::size_t) -> ssize_t { errno = EIO; return -1; }, {});
    auto line = reader.read_line();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "Reading the stream failed: Input/output error.");
}

}  // namespace
}  // namespace wynd::base
