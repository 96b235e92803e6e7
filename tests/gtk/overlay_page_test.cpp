// The overlay page the build ships, in a real web view: the pages served from
// the embedded assets with their content security policy, the interface
// services installed as set-up installs them, behind the real dispatcher and
// grant table. The page publishes its chip as an island with the chip's
// bounds and keeps it so when the chip changes size, renders the status
// item's menu, and "Check for updates…" chosen there opens its panel, an
// island too, with the channel, the version and the state of the check.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include <wynd/build_settings.hpp>

#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "context/csp.hpp"
#include "context/page_assets.hpp"
#include "gtk/support/gtk_app.hpp"
#include "interface/links/links.hpp"
#include "interface/menu/delivery.hpp"
#include "interface/menu/menu.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "main/startup/quit_restart.hpp"
#include "main/startup/run_events.hpp"
#include "main/startup/setup.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "permissions/notifications/notifications.hpp"
#include "runtime/desktop.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/channel_choice.hpp"
#include "updates/updater/feed.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::testing {
namespace {

// The host's placement of island `id` of the overlay, beside the page's own
// rectangle of the element `element` moved onto the overlay's display, both
// as [x, y, width, height]; nulls where either is missing.
struct Compared {
    Json placed;
    Json drawn;
};

Compared compare(GtkApp& app, const std::string& id, const std::string& element) {
    Compared out{nullptr, nullptr};
    std::optional<islands::Bounds> origin;
    app.on_main([&] {
        auto held = app.handle().state<islands::Islands>().lock();
        if (!held) return;
        const islands::Host& host = **held;
        const auto frame = host.frames.find("overlay");
        const auto hits = host.hits.find("overlay");
        if (frame == host.frames.end() || hits == host.hits.end() || !hits->second.contains(id)) return;
        for (const auto& display : host.displays)
            if (display.id == frame->second) origin = display.bounds;
        if (auto placed = host.placements.find(id); placed != host.placements.end()) {
            const auto& b = placed->second.bounds;
            out.placed = Json::array({b.x, b.y, b.width, b.height});
        }
    });
    if (!origin) return out;
    auto rect = app.eval("overlay", "const e = document.getElementById('" + element +
                                        "'); if (e.hidden) return null; const r = e.getBoundingClientRect();"
                                        " return [r.left, r.top, r.width, r.height];");
    if (rect && rect->is_array()) {
        out.drawn = Json::array({origin->x + (*rect)[0].get<double>(), origin->y + (*rect)[1].get<double>(),
                                 (*rect)[2], (*rect)[3]});
    }
    return out;
}

bool published_as_drawn(GtkApp& app, const std::string& id, const std::string& element, Compared& last) {
    for (auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
        last = compare(app, id, element);
        if (!last.placed.is_null() && last.placed == last.drawn) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A refusal without the time the connection took, which libcurl's message
// gives ("… after 1 ms: …") and which differs from one attempt to the next.
std::string without_timing(const std::string& refusal) {
    static const std::regex timing(R"( after [0-9]+ ms)");
    return std::regex_replace(refusal, timing, " after … ms");
}

std::string text_of(GtkApp& app, const std::string& id) {
    auto text = app.eval("overlay", "return document.getElementById('" + id + "').textContent;");
    return text && text->is_string() ? text->get<std::string>() : "<unreadable>";
}

TEST(GtkOverlayPage, TheChipAndTheUpdatePanelArePublishedAndCheckForUpdatesShowsTheState) {
    WYND_SKIP_WITHOUT_DISPLAY();
    TempDir dir("wynd-overlay-page");
    for (auto [name, sub] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                             {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}}) {
        std::filesystem::create_directories(dir.path() / sub);
        ::setenv(name, (dir.path() / sub).c_str(), 1);
    }
    ::unsetenv("WYND_DATA_ROOT");

    ASSERT_TRUE(dispatch::register_all_commands());
    auto binding = std::make_shared<AppBinding>();
    GtkAppOptions options;
    options.assets = context::embedded_pages(context::production_policy());
    options.invoke = commands(binding);
    options.on_page_load = on_page_load;
    GtkApp app(std::move(options));
    ASSERT_TRUE(app.started()) << app.error();
    binding->bind(app.handle());

    app.run([&](GtkApp& app) {
        // The states set-up makes before the interface services, a boot
        // that has settled, and the frames shown as the settled boot shows
        // them.
        auto installed = app.on_main([&]() -> Status {
            auto h = app.handle();
            h.manage<update_enforcement::Enforcement>();
            auto updates = updater::Updates::create(h);
            if (!updates) return base::fail(updates.error());
            h.manage<updater::Updates>(std::move(*updates));
            h.manage<Restart>();
            h.manage<Lifecycle>(app_lifecycle());
            h.manage<links::Links>();
            h.manage<notifications::Notifications>();
            h.manage_shared<Desktop>(std::shared_ptr<Desktop>(Desktop::starting()));
            if (auto record = h.state<Desktop>().boot.lock()) (*record)->starting = false;
            if (auto ui = install_ui_services(h, lantern_script(h, "")); !ui) return ui;
            return displays::visibility::set_visible(h, true);
        });
        ASSERT_TRUE(installed) << installed.error();
        ASSERT_TRUE(app.wait_loaded("overlay", app.page_url("/overlay.html")));

        Compared last;
        EXPECT_TRUE(published_as_drawn(app, "chip", "chip", last))
            << "host " << last.placed.dump() << ", page " << last.drawn.dump();
        // A longer text widens the chip; the island follows.
        ASSERT_TRUE(app.eval("overlay", "document.getElementById('runtime').textContent ="
                                        " 'A much longer state of the runtime than before'; return true;"));
        EXPECT_TRUE(published_as_drawn(app, "chip", "chip", last))
            << "host " << last.placed.dump() << ", page " << last.drawn.dump();

        // The page rendered the status item's menu: its commands reach it.
        const bool rendered = app.on_main([&] {
            auto held = app.handle().state<menu::Delivery>().record.lock();
            return held && (*held)->rendered == std::optional<std::string>("overlay");
        });
        EXPECT_TRUE(rendered);

        // Chosen in the status item's menu.
        app.on_main([&] { menu::on_menu_event(app.handle(), "settings:open-updates"); });
        ASSERT_TRUE(app.wait_script("overlay",
                                    "return !document.getElementById('panel').hidden &&"
                                    " document.getElementById('update').textContent !== 'Checking…' &&"
                                    " document.getElementById('note').textContent !== '';"))
            << "the panel: " << text_of(app, "panel");
        EXPECT_TRUE(published_as_drawn(app, "panel", "panel", last))
            << "host " << last.placed.dump() << ", page " << last.drawn.dump();

        // What the page shows is the desktop's state after the check.
        const auto state = app.on_main([&] { return update_enforcement::snapshot(app.handle()); });
        const auto channel = app.on_main([&] { return updater::read_channel(app.handle()); });
        ASSERT_TRUE(channel) << channel.error();
        EXPECT_EQ(text_of(app, "version"), WYND_VERSION);
        std::string selected;
        for (const auto& option : channel->options)
            if (option.id == channel->selected) selected = option.name;
        EXPECT_EQ(text_of(app, "channel"), selected);
        ASSERT_TRUE(state.error) << "a check without an update service left no error";
        EXPECT_EQ(text_of(app, "update"), *state.error);
        // The same check again gives the same refusal the page was given.
        const auto checked = updater::check_update(app.handle());
        ASSERT_FALSE(checked) << "the check succeeded without an update service";
        EXPECT_EQ(without_timing(text_of(app, "note")), without_timing(checked.error()));
    });
}

}  // namespace
}  // namespace wynd::testing
