#include "gtk/support/fresh_process.hpp"

#include <gtest/gtest.h>
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/child_process.hpp"

namespace wynd::testing {
namespace {

// Names the test a process was started for (see below).
constexpr const char* FRESH_TEST = "WYND_TEST_FRESH_PROCESS";

// Counts the tests that have ended in this process (every repeat counts).
class EndedTests : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { ++count; }
    int count = 0;
};

EndedTests& ended_tests() {
    static EndedTests* listener = [] {
        auto* made = new EndedTests;  // the listener list owns it
        ::testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return *listener;
}

// Listening from the start, before any test runs.
[[maybe_unused]] const EndedTests& listening = ended_tests();

std::string running_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

bool in_a_fresh_process() {
    const std::string test = running_test();
    if (const char* started_for = std::getenv(FRESH_TEST); started_for && test == started_for) return true;
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1 && ended_tests().count == 0 &&
        gdk_display_get_default() == nullptr)
        return true;

    ChildProcess::Options options;
    options.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test};
    // The report files belong to this process; the new one writes none.
    options.env = Environment::current().set(FRESH_TEST, test).unset("GTEST_OUTPUT");
    ChildProcess child(std::move(options));
    // A whole GTK test: as long as CTest would give it.
    const auto output = child.read_to_end(std::chrono::minutes(5));
    const auto ended = child.wait();
    std::fputs(output.c_str(), stdout);
    std::fflush(stdout);
    EXPECT_TRUE(ended && ended->exited_with(0))
        << test << " in a process of its own: " << (ended ? ::testing::PrintToString(*ended) : "still running");
    return false;
}

}  // namespace wynd::testing
