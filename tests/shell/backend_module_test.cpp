// Backends carried by a module: the load step before creation, its failure
// (required when the platform is named, giving way to headless when it was
// guessed from a display) and the loader's own refusals.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "backends/headless/headless.hpp"
#include "shell/backend_registry.hpp"

namespace wynd {
namespace {

// DISPLAY for one test, restored after.
class DisplayFor {
public:
    explicit DisplayFor(const char* value) {
        if (const char* old = std::getenv("DISPLAY")) saved_ = old;
        ::setenv("DISPLAY", value, 1);
    }
    ~DisplayFor() {
        if (saved_) ::setenv("DISPLAY", saved_->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> saved_;
};

// Leaves a "gtk" entry that is never usable, so later tests choose as if
// this build had no GTK desktop.
class BackendModuleTest : public ::testing::Test {
protected:
    void SetUp() override { shell::register_built_in_backends(); }
    void TearDown() override {
        shell::register_backend({"gtk", [] { return false; },
                                 []() -> Result<std::unique_ptr<shell::Backend>> { return base::fail("no gtk"); }});
    }
};

TEST_F(BackendModuleTest, AFailedLoadIsRequiredWhenNamedAndGivesWayWhenGuessed) {
    const std::string why = "The gtk desktop module /m/gtk.so could not be loaded: it is missing.";
    shell::BackendFactory failing{"gtk", shell::x_display_present,
                                  []() -> Result<std::unique_ptr<shell::Backend>> { return base::fail("created"); },
                                  [why]() -> Status { return base::fail(why); }};
    shell::register_backend(failing);
    DisplayFor display(":41");

    auto named = shell::choose_backend("gtk");
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error(), why);

    ::testing::internal::CaptureStderr();
    auto guessed = shell::choose_backend("");
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(guessed) << guessed.error();
    EXPECT_EQ((*guessed)->name(), "headless");
    EXPECT_EQ(said, why + " Wynd runs on the headless desktop instead.\n");
}

TEST_F(BackendModuleTest, TheLoadedModulesFactoryCreatesTheBackend) {
    int loads = 0, created = 0;
    shell::BackendFactory stub{"gtk", shell::x_display_present,
                               []() -> Result<std::unique_ptr<shell::Backend>> { return base::fail("the stub created"); },
                               [&]() -> Status {
                                   ++loads;
                                   shell::register_backend({"gtk", shell::x_display_present,
                                                            [&]() -> Result<std::unique_ptr<shell::Backend>> {
                                                                ++created;
                                                                return std::make_unique<headless::HeadlessDesktop>();
                                                            }});
                                   return base::ok();
                               }};
    shell::register_backend(stub);
    DisplayFor display(":41");
    auto chosen = shell::choose_backend("");
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(created, 1);
    auto again = shell::choose_backend("gtk");  // loaded once: the real factory answers
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(created, 2);
}

TEST_F(BackendModuleTest, TheLoaderNamesTheModuleAndTheReason) {
    Dl_info zlib{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::zlibVersion), &zlib), 0);
    const std::string library = zlib.dli_fname;  // loads, but has no backend entry
    struct Case {
        std::string module;
        std::string reason;
    } cases[] = {
        {"/nonexistent/wynd-backend-gtk.so", "No such file or directory."},
        {library, std::string(shell::BACKEND_MODULE_ENTRY) + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        auto factory = shell::module_backend("gtk", c.module, [] { return true; });
        auto loaded = factory.load();
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().starts_with("The gtk desktop module " + c.module + " could not be loaded: "))
            << loaded.error();
        EXPECT_TRUE(loaded.error().ends_with(c.reason)) << loaded.error();
    }
    EXPECT_EQ(shell::bundled_module_path("m.so").parent_path().filename(), "PlugIns");
}

}  // namespace
}  // namespace wynd
