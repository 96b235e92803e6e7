// The GTK desktop's privacy facts: what Linux allows. An X11 client may
// capture the whole screen and send input to any window, so Screen Recording
// reads as granted and Accessibility as trusted, without prompts. There is no
// System Settings application to come to the front, and no application takes
// Apple events, so an Automation target never runs (-600).

#include <memory>

#include "backends/gtk/privacy.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

class GtkPrivacy final : public platform::Privacy {
public:
    bool screen_capture_allowed() override { return true; }
    bool request_screen_capture() override { return true; }
    void probe_screen_capture(std::function<void(platform::ProbeAnswer)> completion) override {
        completion(platform::ProbeContent{});
    }
    bool accessibility_trusted() override { return true; }
    bool prompt_accessibility() override { return true; }
    std::optional<std::string> frontmost_bundle_identifier() override { return std::nullopt; }
    std::int32_t automation_permission(std::string_view, bool) override { return -600; }
};

}  // namespace

std::unique_ptr<platform::Privacy> make_privacy() { return std::make_unique<GtkPrivacy>(); }

}  // namespace wynd::gtk
