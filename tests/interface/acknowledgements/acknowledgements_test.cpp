// The acknowledgements file: in the built bundle, read as UTF-8 text, and
// opened in the main window's page or outside.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/headless/headless.hpp"
#include "common/headless_app.hpp"
#include "common/patience.hpp"
#include "common/temp_dir.hpp"
#include "interface/acknowledgements/acknowledgements.hpp"
#include "shell/app.hpp"

namespace wynd::acknowledgements {
namespace {

namespace fs = std::filesystem;

TEST(Acknowledgements, TheBuiltBundleCarriesThem) {
    auto file = location_under(fs::path(WYND_BUNDLE_DIR) / "Contents" / "Resources");
    ASSERT_TRUE(file);
    auto text = read_from(file);
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE(text->starts_with("# Acknowledgements"));
    EXPECT_NE(text->find("WebKitGTK"), std::string::npos);
}

TEST(Acknowledgements, ReadingRefusesWhatIsNotAFileOfText) {
    testing::TempDir resources;
    const fs::path runtime = resources.path() / "runtime";
    fs::create_directories(runtime);
    struct Case {
        std::string name;
        std::function<void()> lay_out;
        std::string error;  // empty: read
    };
    const std::vector<Case> cases = {
        {"missing", [] {}, "Wynd could not find its acknowledgements."},
        {"a folder of that name", [&] { fs::create_directories(runtime / "ACKNOWLEDGEMENTS.md"); },
         "Wynd could not find its acknowledgements."},
        {"not UTF-8",
         [&] { std::ofstream(runtime / "ACKNOWLEDGEMENTS.md", std::ios::binary) << "caf\xe9 \xff"; },
         "Wynd could not read its acknowledgements: the file is not valid UTF-8"},
        {"text", [&] { std::ofstream(runtime / "ACKNOWLEDGEMENTS.md", std::ios::binary) << "caf\xc3\xa9"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(runtime / "ACKNOWLEDGEMENTS.md", ignored);
        c.lay_out();
        auto text = read_from(location_under(resources.path()));
        if (c.error.empty()) EXPECT_EQ(text.value(), "caf\xc3\xa9");
        else EXPECT_EQ(text.error(), c.error);
    }
}

// The page command's reading hands on what `read_from` gives, from the
// task pool once the file is read.
TEST(Acknowledgements, TheCommandsReadingHandsOnTheTextOrItsFailure) {
    const auto bundled = location_under(fs::path(WYND_BUNDLE_DIR) / "Contents" / "Resources");
    ASSERT_TRUE(bundled);
    testing::TempDir folder;
    std::ofstream(folder / "odd.md", std::ios::binary) << "caf\xe9";
    struct Case {
        fs::path file;
        Result<std::string> expected;
    };
    const std::vector<Case> cases = {
        {*bundled, read_from(bundled)},
        {folder / "odd.md", base::fail("Wynd could not read its acknowledgements: the file is not valid UTF-8")},
        {folder / "gone.md", base::fail("Wynd could not read its acknowledgements: No such file or directory")},
    };
    struct Unset {
        ~Unset() { set_location(std::nullopt); }
    } unset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        set_location(c.file);
        auto handed = std::make_shared<std::promise<Result<std::string>>>();
        auto future = handed->get_future();
        read_acknowledgements([handed](Result<std::string> text) { handed->set_value(std::move(text)); });
        ASSERT_EQ(future.wait_for(testing::patience), std::future_status::ready);
        EXPECT_EQ(future.get(), c.expected);
    }
}

TEST(Acknowledgements, OpeningTellsTheMainWindowElseNothingWithoutTheFile) {
    testing::HeadlessApp harness;
    ASSERT_NO_THROW(harness.start_app());
    auto* desktop = harness.desktop;
    auto app = *harness.app;
    // The test program is not in a bundle: without `window` nothing opens.
    open(app);
    EXPECT_TRUE(desktop->workspace().requests().empty());

    shell::WindowConfig config;
    config.label = "window";
    config.url = app.page_url("/window.html");
    ASSERT_TRUE(app.create_window(config));
    open(app);
    auto told = desktop->take_evaluations("window");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["script"], "window.dispatchEvent(new Event('wynd:acknowledgements-open'));");
    EXPECT_TRUE(desktop->workspace().requests().empty());
}

TEST(Acknowledgements, OutsideTheBundlesFileIsOpenedInTheDefaultApplication) {
    testing::HeadlessApp harness;
    ASSERT_NO_THROW(harness.start_app());
    auto* desktop = harness.desktop;
    auto app = *harness.app;
    auto file = location_under(fs::path(WYND_BUNDLE_DIR) / "Contents" / "Resources");
    ASSERT_TRUE(file);
    open_outside(app, file);
    auto requests = desktop->workspace().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].operation, platform::OpenOperation::open);
    EXPECT_EQ(requests[0].operands, std::vector<std::string>{file->string()});
}

}  // namespace
}  // namespace wynd::acknowledgements
