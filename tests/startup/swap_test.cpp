#include <gtest/gtest.h>

#include <vector>

#include "app/app_swap/app_swap.hpp"
#include "app/relaunch/pending_focus.hpp"
#include "common/files.hpp"
#include "common/temp_dir.hpp"

namespace wynd {
namespace {

std::optional<int> run(std::vector<std::string> args) {
    std::vector<const char*> argv{"wynd-desktop"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return app_swap::command_main(static_cast<int>(argv.size()), argv.data());
}

TEST(SwapMode, ExchangesTwoFoldersAndAnswersZero) {
    testing::TempDir dir;
    testing::write_file(dir / "a/marker", "first");
    testing::write_file(dir / "b/marker", "second");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--swap-paths", (dir / "a").string(), (dir / "b").string()}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::read_file(dir / "a/marker"), "second");
    EXPECT_EQ(testing::read_file(dir / "b/marker"), "first");
}

TEST(SwapMode, RefusesAWrongNumberOfPaths) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--swap-paths"}, {"--swap-paths", "/a"}, {"--swap-paths", "/a", "/b", "/c"}}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "--swap-paths takes two paths.\n");
    }
}

TEST(SwapMode, OnlyTheFirstArgumentSelectsTheMode) {
    EXPECT_EQ(run({}), std::nullopt);
    EXPECT_EQ(run({"--relaunch-activate", "--swap-paths", "/a", "/b"}), std::nullopt);
    EXPECT_EQ(run({"--swap-paths=/a"}), std::nullopt);
}

TEST(SwapMode, SystemRefusalsAnswerOneWithTheError) {
    testing::TempDir dir;
    testing::write_file(dir / "a/inner/marker", "x");
    const std::string on_tmpfs = "/dev/shm/wynd-swap-" + std::to_string(::getpid());
    std::filesystem::create_directories(on_tmpfs);

    struct Case {
        std::string name, a, b, error;
    } cases[] = {
        {"missing path", (dir / "a").string(), (dir / "missing").string(), "No such file or directory"},
        // A folder cannot trade places with its own child.
        {"EINVAL", (dir / "a").string(), (dir / "a/inner").string(), "Invalid argument"},
        {"EXDEV", (dir / "a").string(), on_tmpfs, "Invalid cross-device link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run({"--swap-paths", c.a, c.b}), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error + "\n");
        EXPECT_EQ(testing::read_file(dir / "a/inner/marker"), "x");
    }
    std::filesystem::remove_all(on_tmpfs);
}

TEST(SwapMode, RefusesANulByte) {
    EXPECT_EQ(app_swap::swap(std::string_view("/a\0b", 4), "/c").error(), "A path holds a NUL byte.");
}

TEST(RelaunchFlag, IsNoticedInAnyPositionAfterTheProgramName) {
    const char* later[] = {"wynd-desktop", "--other", "--relaunch-activate"};
    relaunch::PENDING_FOCUS = false;
    relaunch::init_from_args(3, later);
    EXPECT_TRUE(relaunch::PENDING_FOCUS.exchange(false));

    const char* as_program[] = {"--relaunch-activate", "--relaunch-activatex"};
    relaunch::init_from_args(2, as_program);
    EXPECT_FALSE(relaunch::PENDING_FOCUS.load());
}

}  // namespace
}  // namespace wynd
