// The headless desktop: its making (from options or the environment), the
// shell's attachment, and the backend's registration.

#include "backends/headless/headless.hpp"

#include <cstdio>
#include <cstdlib>

#include "backends/headless/impl.hpp"
#include "shell/backend_registry.hpp"

namespace wynd::headless {

HeadlessDesktop::HeadlessDesktop() : HeadlessDesktop(Options{}) {}

HeadlessDesktop::HeadlessDesktop(Options options)
    : impl_(std::make_unique<Impl>()), os_version_(options.os_version) {
    if (!options.screens.empty()) screens_.set(std::move(options.screens));
    if (!options.control_socket.empty()) {
        auto server = ControlServer::start(options.control_socket,
                                           [this](std::string_view line) { return handle_control_line(*this, line); });
        if (server) impl_->control = std::move(*server);
        else std::fprintf(stderr, "Wynd's headless control socket is off: %s\n", server.error().c_str());
    }
}

HeadlessDesktop::~HeadlessDesktop() { shutdown(); }

platform::Screen HeadlessDesktop::standard_screen() {
    platform::Screen screen;
    screen.number = 1;
    screen.frame = {0, 0, 1440, 900};
    screen.visible_frame = {0, 0, 1440, 875};
    screen.scale = 2;
    return screen;
}

std::unique_ptr<HeadlessDesktop> HeadlessDesktop::from_environment() {
    Options options;
    options.screens = {standard_screen()};
    if (const char* path = std::getenv("WYND_HEADLESS_CONTROL"); path && *path) options.control_socket = path;
    if (const char* text = std::getenv("WYND_HEADLESS_OS_VERSION")) {
        if (auto version = HeadlessOsVersion::parse(text)) options.os_version = *version;
    }
    return std::make_unique<HeadlessDesktop>(std::move(options));
}

void HeadlessDesktop::attach(shell::BackendHost* host) { impl_->host = host; }

std::string HeadlessDesktop::control_socket_path() const {
    return impl_->control ? impl_->control->path() : std::string();
}

void register_backend() {
    shell::register_backend(shell::BackendFactory{
        "headless",
        [] { return true; },
        []() -> Result<std::unique_ptr<shell::Backend>> { return HeadlessDesktop::from_environment(); },
    });
}

}  // namespace wynd::headless
