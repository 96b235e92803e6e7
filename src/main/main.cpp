// The process entry, for now: builds the shell on the chosen desktop, opens
// the main window `window` on /window.html and runs until the user or the
// system asks it to end (SIGINT, SIGTERM, the quit of the desktop or of the
// headless control socket), then exits with status 0.

#include <cstdio>

#include "assets/asset.hpp"
#include "shell/app.hpp"
#include "shell/backend_registry.hpp"

namespace {

std::optional<wynd::shell::Asset> embedded_asset(std::string_view path) {
    const auto* asset = wynd::assets::find(path);
    if (!asset) return std::nullopt;
    auto content = asset->decompress();
    if (!content) return std::nullopt;
    return wynd::shell::Asset{std::string(asset->mime_type), std::move(*content), {}};
}

}  // namespace

int main() {
    using namespace wynd;
    shell::register_built_in_backends();
    auto backend = shell::choose_backend();
    if (!backend) {
        std::fprintf(stderr, "Could not start Wynd: %s\n", backend.error().c_str());
        return 1;
    }
    auto app = shell::Builder()
                   .assets(embedded_asset)
                   .setup([](shell::AppHandle& app) -> Status {
                       shell::WindowConfig main_window;
                       main_window.label = "window";
                       main_window.title = app.product_name();
                       main_window.url = app.page_url("/window.html");
                       auto window = app.create_window(std::move(main_window));
                       if (!window) return std::unexpected(window.error());
                       return base::ok();
                   })
                   .build(std::move(*backend));
    if (!app) {
        std::fprintf(stderr, "Could not start Wynd: %s\n", app.error().c_str());
        return 1;
    }
    return app->run();
}
