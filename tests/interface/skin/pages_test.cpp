// Who is calling (the own-page checks) and where a page may go (the
// navigation policy of the interface web views), on the headless desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backends/headless/control_protocol.hpp"
#include "context/dev_origin.hpp"
#include "interface/skin/support/app.hpp"
#include "interface/skin/switcher.hpp"

namespace wynd::skin {
namespace {

using testing::SkinApp;

const std::string kShell = "Only Wynd's own pages may use this bridge.";
const std::string kActive = "Only the active experimental UI may use this bridge.";
const std::string kSwitching = "Wynd is already switching interfaces.";
const std::string kRemote = "https://ud.zoded.app";

std::string verdict(const Status& status) { return status ? "" : status.error(); }
std::string verdict(const Result<std::string>& result) { return result ? "" : result.error(); }

TEST(PageChecks, PassOrRefuseAsTheCallerDeserves) {
    struct Case {
        const char* label;
        const char* url;
        bool active;
        std::optional<std::string> extra;
        std::optional<std::string> dev;
        bool switching;
        std::string shell, shell_or_page, active_page, cobalt;  // "" passes
    };
    const std::string own = "wynd-page://localhost/window.html";
    const std::vector<Case> cases = {
        {"window", own.c_str(), false, {}, {}, false, "", "", kActive, kActive},
        {"main", own.c_str(), true, kRemote, {}, false, "", "", kActive, kActive},
        {"overlay", "http://wynd-page.localhost/overlay.html", false, {}, {}, false, "", "", kActive, kActive},
        {"window", "http://wynd-page.localhost:8080/window.html", false, {}, {}, false, kShell, kActive, kActive, kActive},
        {"window", "wynd-page://evil/window.html", false, {}, {}, false, kShell, kActive, kActive, kActive},
        {"main", "https://ud.zoded.app/cobalt/", true, kRemote, {}, false, kShell, "", "", ""},
        {"main", "https://ud.zoded.app/cobalt", true, kRemote, {}, false, kShell, "", "", ""},
        {"main", "https://ud.zoded.app:443/cobalt/?x#y", true, kRemote, {}, false, kShell, "", "", ""},
        {"main", "https://ud.zoded.app/cobalt/", true, {}, {}, false, kShell, kActive, kActive, kActive},
        {"main", "https://ud.zoded.app/cobalt/", false, kRemote, {}, false, kShell, kActive, kActive, kActive},
        {"window", "https://ud.zoded.app/cobalt/", true, kRemote, {}, false, kShell, kActive, kActive, kActive},
        {"main", "https://ud.zoded.app/cobalt/", true, kRemote, {}, true, kShell, "", "", kSwitching},
        {"main", "https://ud.zoded.app/cobalt/more", true, kRemote, {}, false, kShell, "", "", kActive},
        {"main", "https://ud.zoded.app/Cobalt/", true, kRemote, {}, false, kShell, "", "", kActive},
        {"main", "https://ud.zoded.app:8443/cobalt/", true, "https://ud.zoded.app:8443", {}, false, kShell, "", "", kActive},
        {"main", "https://ud-x-preview.zoded.app/cobalt/", true, "https://ud-x-preview.zoded.app", {}, false, kShell, "",
         "", ""},
        {"main", "https://elsewhere.example/cobalt/", true, "https://elsewhere.example", {}, false, kShell, "", "", kActive},
        {"window", "http://localhost:1423/", false, {}, {}, false, kShell, kActive, kActive, kActive},
        {"window", "http://localhost:1423/", false, {}, std::string("http://localhost:1423"), false, "", "", kActive, kActive},
        {"main", "not a url", true, kRemote, {}, false, kShell, kActive, kActive, kActive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.url);
        SkinApp app;
        app.manage_preference(State{Skin::custom, "", c.active, std::nullopt});
        set_extra_origin(c.extra);
        set_dev_origin(c.dev);
        TRANSITIONING.store(c.switching);
        const auto handle = app.handle();
        EXPECT_EQ(verdict(require_shell(handle, c.url)), c.shell);
        EXPECT_EQ(verdict(shell_or_page_url(handle, c.label, c.url)), c.shell_or_page);
        EXPECT_EQ(verdict(check_active_page(handle, c.label, c.url)), c.active_page);
        EXPECT_EQ(verdict(require_cobalt_pane(handle, c.label, c.url)), c.cobalt);
        TRANSITIONING.store(false);
        set_dev_origin(std::nullopt);
    }
}

TEST(PageChecks, AWebViewsUrlThatCannotBeReadPassesNothing) {
    SkinApp app;
    app.manage_preference(State{});
    auto page = app.open("main", "wynd-page://localhost/index.html");
    EXPECT_TRUE(require_shell(app.handle(), page));
    EXPECT_EQ(shell_or_page_url(app.handle(), page), std::string("wynd-page://localhost/index.html"));
    ASSERT_TRUE(page.close());
    for (const auto& refusal : {verdict(require_shell(app.handle(), page)), verdict(shell_or_page_url(app.handle(), page)),
                                verdict(active_page(app.handle(), page)), verdict(require_cobalt_pane(app.handle(), page))}) {
        EXPECT_EQ(refusal, "The window main no longer exists.");
    }
}

std::vector<std::string> sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

TEST(NavigationPolicy, OwnOriginsLoadInPlaceAndLinksGoOutside) {
    struct Case {
        const char* url;
        bool main_frame;
        bool allowed;
        bool outside;
    };
    std::vector<Case> cases = {
        {"wynd-page://localhost/index.html", true, true, false},
        {"http://wynd-page.localhost/overlay.html", true, true, false},
        {"https://ud.zoded.app/cobalt/", true, true, false},  // the extra origin
        {"https://example.com/a", true, false, true},
        {"http://localhost:1423/", true, false, true},
        {"mailto:someone@example.com", true, false, true},
        {"zoommtg://join?confno=1", true, false, true},
        {"https://user:secret@example.com/", true, false, false},
        {"https://user@example.com/", true, false, false},
        {"https://example.com/frame", false, true, false},  // a child frame is the page's own business
        {"file:///etc/passwd", false, true, false},
        {"not a url", true, false, false},
    };
    for (const char* local :
         {"afp://h/s", "dav://h/", "ftp://h/f", "ipc:x", "nfs://h/", "smb://h/s", "blob:https://example.com/u",
          "cifs://h/", "data:text/plain,x", "file:///etc/passwd", "about:blank", "asset://localhost/x",
          "wynd-page://evil/x", "wynd-file://localhost/x", "shortcuts://run-shortcut?name=x", "javascript:alert(1)",
          // GIO's virtual file systems, which `gio open` would mount and open.
          "admin:///etc/shadow", "archive:///x", "burn:///", "computer:///", "davs://h/", "mtp://phone/",
          "network:///", "recent:///", "sftp://h/", "trash:///"}) {
        cases.push_back({local, true, false, false});
    }
    SkinApp app;
    app.manage_preference(State{});
    set_extra_origin(kRemote);
    app.open("window", "wynd-page://localhost/window.html");
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto allowed = app.desktop().page_requests_navigation("window", c.url, c.main_frame);
        ASSERT_TRUE(allowed) << allowed.error();
        EXPECT_EQ(*allowed, c.allowed);
        if (c.outside) expected.push_back(context::read_url(c.url)->href());
    }
    // Each opened on a thread of its own, in no particular order.
    EXPECT_TRUE(testing::eventually([&] { return app.desktop().workspace().opened_outside().size() >= expected.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sorted(app.desktop().workspace().opened_outside()), sorted(expected));
}

TEST(NavigationPolicy, ANewWindowIsNeverMadeAndItsLinkGoesOutside) {
    SkinApp app;
    app.manage_preference(State{Skin::custom, "https://ud.zoded.app/cobalt/", true, std::nullopt});
    set_extra_origin(kRemote);
    app.open("main", "https://ud.zoded.app/cobalt/");
    const auto labels = app.handle().window_labels();
    // From the control socket, as a page's window.open: an own address too.
    EXPECT_EQ(headless::handle_control_line(
                  app.desktop(), R"({"op":"new_window","window":"main","url":"https://ud.zoded.app/cobalt/help"})"),
              R"({"ok":null})");
    EXPECT_EQ(headless::handle_control_line(app.desktop(),
                                            R"j({"op":"new_window","window":"main","url":"javascript:alert(1)"})j"),
              R"({"ok":null})");
    EXPECT_EQ(headless::handle_control_line(
                  app.desktop(), R"({"op":"navigate","window":"main","url":"mailto:a@b.c","main_frame":true})"),
              R"({"ok":false})");
    EXPECT_TRUE(testing::eventually([&] { return app.desktop().workspace().opened_outside().size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> expected{"https://ud.zoded.app/cobalt/help", "mailto:a@b.c"};
    EXPECT_EQ(sorted(app.desktop().workspace().opened_outside()), expected);
    EXPECT_EQ(app.handle().window_labels(), labels);
}

}  // namespace
}  // namespace wynd::skin
