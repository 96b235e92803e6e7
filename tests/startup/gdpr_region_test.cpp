#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "context/gdpr_region/gdpr_region.hpp"

namespace wynd {
namespace {

// Runs `gdpr_region::current` in a child process whose environment holds
// exactly the given locale and zone variables.
bool current_in_child(const std::vector<std::pair<std::string, std::string>>& env) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "TZ"}) ::unsetenv(name);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::_exit(gdpr_region::current() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 1;
}

TEST(GdprRegion, DecidesFromTheRealLocaleAndZoneVariables) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        bool expected;
    } cases[] = {
        {{{"LANG", "de_DE.UTF-8"}, {"TZ", "America/New_York"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"TZ", "Europe/Paris"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"TZ", "America/New_York"}}, false},
        {{{"LANG", "C"}, {"TZ", "GB-Eire"}}, true},
        {{{"LANG", "de_de.UTF-8"}, {"TZ", "Asia/Tokyo"}}, false},  // taken as written
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "en_US.UTF-8"}, {"TZ", "UTC"}}, true},
        {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "fr_FR.UTF-8"}, {"TZ", "UTC"}}, false},
        {{{"LC_ALL", ""}, {"LANG", "sv_SE"}, {"TZ", "UTC"}}, true},
        {{{"LANG", "pt_PT@euro"}, {"TZ", "UTC"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"TZ", ":Europe/Berlin"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"TZ", "/usr/share/zoneinfo/Europe/Oslo"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"TZ", "europe/paris"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.env.front().second << " " << c.env.back().second);
        EXPECT_EQ(current_in_child(c.env), c.expected);
    }
}

TEST(GdprRegion, FallsBackToTheTargetOfEtcLocaltime) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (error) GTEST_SKIP() << "/etc/localtime is not a link here";
    const std::string zone = gdpr_region::current_zone();
    EXPECT_FALSE(zone.empty());
    EXPECT_TRUE(target.string().ends_with(zone));
    EXPECT_EQ(current_in_child({{"LANG", "en_US.UTF-8"}}), gdpr_region::matches(std::nullopt, zone));
}

TEST(GdprRegion, Territories) {
    EXPECT_EQ(gdpr_region::territory_of("de_DE.UTF-8"), "DE");
    EXPECT_EQ(gdpr_region::territory_of("sr_RS@latin"), "RS");
    EXPECT_EQ(gdpr_region::territory_of("C.UTF-8"), std::nullopt);
    EXPECT_EQ(gdpr_region::territory_of("POSIX"), std::nullopt);
    EXPECT_EQ(gdpr_region::territory_of("en_.UTF-8"), std::nullopt);
}

}  // namespace
}  // namespace wynd
