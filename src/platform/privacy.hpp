#pragma once
// The privacy facility: what the desktop says about the application's
// privacy permissions (Screen Recording, Accessibility, Automation) and the
// system's prompts for them.
//
// The desktop the application runs on provides it (shell::Facilities::privacy);
// modules reach it through the application handle (app.facilities().privacy).
// Every member may be called from any thread; the blocking ones say so.
// The defaults answer as a desktop without privacy controls: any client may
// capture the screen and drive other applications' interfaces, nothing asks
// the user, no settings application comes to the front, and no Automation
// target ever runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wynd::platform {

// The answer of the Screen Recording probe, the system's first use of the
// capture framework that makes it show its consent prompt.
struct ProbeContent {};
struct ProbeError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
};
struct ProbeNothing {};
using ProbeAnswer = std::variant<ProbeContent, ProbeError, ProbeNothing>;

class Privacy {
public:
    virtual ~Privacy() = default;

    // --- Screen Recording ---
    // Whether this process may capture the screen now. Never prompts.
    virtual bool screen_capture_allowed() { return true; }
    // The request of older systems: may show the prompt; answers whether
    // access is granted (callers ignore the answer). Blocking.
    virtual bool request_screen_capture() { return true; }
    // Starts the probe. `completion` is called on some thread with the
    // answer, possibly more than once (callers keep only the first), or
    // never when the system never answers.
    virtual void probe_screen_capture(std::function<void(ProbeAnswer)> completion) { completion(ProbeContent{}); }

    // --- Accessibility ---
    // Whether this process is a trusted accessibility client. Never prompts.
    virtual bool accessibility_trusted() { return true; }
    // Shows the system's Accessibility alert when the process is not
    // trusted; answers whether it is trusted. Blocking.
    virtual bool prompt_accessibility() { return true; }

    // --- the frontmost application ---
    // The bundle identifier of the application in front; none when there is
    // none or it has no identifier.
    virtual std::optional<std::string> frontmost_bundle_identifier() { return std::nullopt; }

    // --- Automation ---
    // Whether this process may send any Apple event to the application
    // `bundle_identifier`: the system's status (0 granted, -1743 denied,
    // -1744 the user has not been asked, -600 the target is not running,
    // anything else a failure). With `ask`, the system may show its
    // consent prompt and the call waits for the answer. Blocking.
    virtual std::int32_t automation_permission(std::string_view bundle_identifier, bool ask) {
        (void)bundle_identifier;
        (void)ask;
        return -600;
    }
};

}  // namespace wynd::platform
