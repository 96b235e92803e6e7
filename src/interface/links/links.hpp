#pragma once
// Links opened with the application (its release channel's URL scheme, or a
// notification action). The newest link goes to the page that is shown: the
// remote interface's page in `main` while it is active, else Lantern's main
// window `window`. A page that listens gets it at once as the event
// "wynd://link"; otherwise it is held for at most 120 s until the page reads
// it with `link_read`.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::links {

inline constexpr auto MAX_AGE = std::chrono::seconds(120);
inline constexpr std::string_view LINK_EVENT = "wynd://link";

struct Held {
    std::string url;
    base::Clock::time_point at;
};

struct Fields {
    std::optional<Held> last;             // the newest link not yet delivered
    std::optional<std::string> listener;  // `main` or `window`, listening since its last load
};

// The managed state: one lock around both fields, held only while they are
// compared and replaced.
struct Links {
    explicit Links(base::Clock& clock_ = base::default_clock()) : clock(&clock_) {}
    base::Clock* clock;
    base::Guarded<Fields> fields;
};

// Main thread. Takes the last URL of `urls` whose scheme this build accepts,
// rewrites it to the running channel's scheme, brings the application
// forward, and sends it to the listening page or keeps it. While an update is
// required the recovery window comes forward instead and the links are lost.
void opened(const shell::AppHandle& app, const std::vector<std::string>& urls);

// Main thread: the page command. The caller must be the page shown (see
// above); it becomes the listener and takes the held link when it is at most
// 120 s old (else null).
Result<nlohmann::ordered_json> link_read(const shell::AppHandle& app, const shell::WebviewWindow& caller);

// Main thread: page `label` started loading (or `window` went): it listens
// no more.
void page_loading(const shell::AppHandle& app, const std::string& label);

}  // namespace wynd::links
