// The interface web views' link policy in a real web engine, with the
// recording tool in place of the desktop's opener: a link to another
// application's scheme stays refused in the page and goes outside; a link
// that asks for a new window makes none, and goes outside too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "gtk/support/gtk_app.hpp"
#include "interface/skin/own_page.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GtkLinkPolicy : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        dir_.emplace("wynd-links");
        ::setenv("WYND_OPENER_TOOL", WYND_RECORD_TOOL, 1);
        ::setenv("WYND_RECORD_TOOL_LOG", (dir_->path() / "tool.log").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("WYND_OPENER_TOOL");
        ::unsetenv("WYND_RECORD_TOOL_LOG");
        dir_.reset();
    }
    // Waits until the tool logged `text` (it runs on the opener's thread).
    std::string logged(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string now;
        while ((now = slurp(dir_->path() / "tool.log")) != text && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return now;
    }
    std::optional<TempDir> dir_;
};

TEST_F(GtkLinkPolicy, OutsideLinksStayRefusedAndNoWindowIsMade) {
    GtkAppOptions options;
    options.pages["/window.html"] = {.body = R"(<!doctype html><title>lantern</title>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="blank" href="https://example.com/help" target="_blank">help</a>)"};
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& app) {
        const std::string page = app.page_url("/window.html");
        app.on_main([&] {
            shell::WindowConfig config;
            config.label = "window";
            config.url = page;
            config.frame = {0, 0, 640, 480};
            skin::attach_interface_handlers(app.handle(), config);
            auto window = app.handle().create_window(std::move(config));
            if (!window) throw std::runtime_error(window.error());
        });
        ASSERT_TRUE(app.wait_loaded("window", page));
        const auto labels = app.handle().window_labels();

        ASSERT_TRUE(app.eval("window", "document.getElementById('mail').click(); return true;"));
        EXPECT_EQ(logged(R"(["gio","open","--","mailto:someone@example.com"])" "\n"),
                  R"(["gio","open","--","mailto:someone@example.com"])" "\n");
        auto still = app.eval("window", "return location.href;");
        ASSERT_TRUE(still) << still.error();
        EXPECT_EQ(*still, page);

        ASSERT_TRUE(app.eval("window", "document.getElementById('blank').click(); return true;"));
        EXPECT_EQ(logged(R"(["gio","open","--","mailto:someone@example.com"])" "\n"
                         R"(["gio","open","--","https://example.com/help"])" "\n"),
                  R"(["gio","open","--","mailto:someone@example.com"])" "\n"
                  R"(["gio","open","--","https://example.com/help"])" "\n");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(app.handle().window_labels(), labels);
        auto same = app.eval("window", "return location.href;");
        ASSERT_TRUE(same) << same.error();
        EXPECT_EQ(*same, page);
    });
}

}  // namespace
}  // namespace wynd::testing
