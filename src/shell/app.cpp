#include "shell/app.hpp"

#include <future>

#include "shell/core.hpp"
#include "shell/page_api.hpp"

namespace wynd::shell {

// ---- Builder -----------------------------------------------------------------

Builder::Builder() : config_(std::make_shared<Config>()) {}

Builder& Builder::product_name(std::string name) {
    config_->product_name = std::move(name);
    return *this;
}
Builder& Builder::bundle_identifier(std::string identifier) {
    config_->bundle_identifier = std::move(identifier);
    return *this;
}
Builder& Builder::page_scheme(std::string scheme) {
    config_->page_scheme = std::move(scheme);
    return *this;
}
Builder& Builder::default_window_icon(Icon icon) {
    config_->window_icon = icon;
    return *this;
}
Builder& Builder::assets(std::shared_ptr<AssetLookup> provider) {
    config_->assets = std::move(provider);
    return *this;
}

Builder& Builder::assets(AssetFunction lookup) {
    config_->assets = assets_from(std::move(lookup));
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    config_->setup = std::move(hook);
    return *this;
}
Builder& Builder::on_page_load(PageLoadHook hook) {
    config_->page_load = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
    config_->window_event = std::move(hook);
    return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
    config_->invoke = std::move(handler);
    return *this;
}
Builder& Builder::access_check(AccessCheck check) {
    config_->access_check = std::move(check);
    return *this;
}
Builder& Builder::register_asynchronous_uri_scheme_protocol(std::string scheme, SchemeHandler handler) {
    if (!config_->schemes.emplace(scheme, std::move(handler)).second && !config_->error)
        config_->error = "The URL scheme " + scheme + " is registered twice.";
    return *this;
}
Builder& Builder::page_script(std::string script) {
    config_->page_scripts.push_back(std::move(script));
    return *this;
}

Result<App> Builder::build(std::unique_ptr<Backend> backend) {
    if (config_->error) return base::fail(*config_->error);
    if (!backend) return base::fail("No desktop backend was given.");
    if (config_->schemes.contains(config_->page_scheme))
        return base::fail("The URL scheme " + config_->page_scheme + " is the page scheme.");
    if (!config_->window_icon.empty() && !config_->window_icon.whole())
        return base::fail("The default window icon's pixels do not fill its size.");
    auto core = std::make_shared<AppCore>(*config_, std::move(backend));
    core->backend->attach(core.get());
    if (!core->config.window_icon.empty()) core->windows.set_application_icon(core->config.window_icon);
    core->web_views.register_scheme(core->config.page_scheme);
    for (const auto& [scheme, handler] : core->config.schemes) core->web_views.register_scheme(scheme);
    return App(std::move(core));
}

// ---- App -----------------------------------------------------------------------

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() {
    if (!core_) return;
    // Tasks still queued may hold handles to the application; drop them so
    // the application and its backend go away with the last handle. That
    // may be another thread's, so the backend lets go of what only the main
    // thread may release now.
    auto dropped = core_->end_posts();
    dropped.clear();
    core_->loop.shutdown();
}

AppHandle App::handle() const { return AppHandle(core_); }

int App::run(RunEventHandler handler) { return core_->run(std::move(handler)); }

bool App::restart_requested() const { return core_->restart_requested.load(); }

// ---- AppHandle ---------------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

StateMap& AppHandle::states() const { return core_->states; }
Backend& AppHandle::backend() const { return *core_->backend; }
const Facilities& AppHandle::facilities() const { return core_->backend->facilities(); }
void AppHandle::observe_activity(ActivityObserver observer) const { core_->add_activity_observer(std::move(observer)); }

Result<WebviewWindow> AppHandle::create_window(WindowConfig config) const {
    if (config.label.empty()) return base::fail("A window needs a label.");
    std::vector<std::string> scripts{std::string(page_api_script())};
    scripts.insert(scripts.end(), core_->config.page_scripts.begin(), core_->config.page_scripts.end());
    scripts.insert(scripts.end(), std::make_move_iterator(config.init_scripts.begin()),
                   std::make_move_iterator(config.init_scripts.end()));
    config.init_scripts = std::move(scripts);
    std::string label = config.label;  // config is moved into the main-thread closure below
    auto core = core_;
    auto created = run_on_main_thread_and_wait(
        [core, config = std::move(config)]() -> Status {
            // Known before the web view exists: its first page asks too.
            bool had = core->windows.has_window(config.label);
            if (config.navigation_handler && !had) core->navigation_handlers[config.label] = config.navigation_handler;
            if (config.new_window_handler && !had) core->new_window_handlers[config.label] = config.new_window_handler;
            if (config.page_load_handler && !had) core->page_load_handlers[config.label] = config.page_load_handler;
            Status status = core->windows.create_window(config);
            if (!status && !had) {
                core->navigation_handlers.erase(config.label);
                core->new_window_handlers.erase(config.label);
                core->page_load_handlers.erase(config.label);
            }
            return status;
        },
        std::chrono::seconds(10));
    if (!created) return std::unexpected(created.error());
    if (!*created) return std::unexpected(created->error());
    return WebviewWindow(core_, std::move(label));
}

std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
    auto core = core_;
    std::string name(label);
    auto exists = run_on_main_thread_and_wait([core, name] { return core->windows.has_window(name); },
                                              std::chrono::seconds(2));
    if (!exists || !*exists) return std::nullopt;
    return WebviewWindow(core_, std::move(name));
}

std::vector<std::string> AppHandle::window_labels() const {
    auto core = core_;
    auto labels = run_on_main_thread_and_wait([core] { return core->windows.window_labels(); },
                                              std::chrono::seconds(2));
    return labels ? *labels : std::vector<std::string>{};
}

void AppHandle::emit(std::string_view event, Json payload) const {
    core_->emit(std::nullopt, std::string(event), std::move(payload));
}

void AppHandle::emit_to(std::string_view label, std::string_view event, Json payload) const {
    core_->emit(std::string(label), std::string(event), std::move(payload));
}

Result<Channel> AppHandle::channel(const InvokeRequest& request, const Json& reference) const {
    auto id = channel_id_of(reference);
    if (!id) return std::unexpected(id.error());
    return core_->open_channel(request.webview_label, *id);
}

bool AppHandle::is_main_thread() const { return core_->backend && core_->loop.is_main_thread(); }

Status AppHandle::run_on_main_thread(std::function<void()> task) const { return core_->post_task(std::move(task)); }

void AppHandle::turn_loop_for(std::chrono::milliseconds duration) const { core_->loop.turn_loop_for(duration); }

void AppHandle::exit(int code) const { core_->request_exit(code); }

void AppHandle::request_exit() const { core_->request_exit(std::nullopt); }

void AppHandle::restart() const { core_->request_exit(0, true); }

AlertAnswer AppHandle::alert(const AlertRequest& request) const {
    if (is_main_thread()) return core_->dialogs.alert(request);
    auto promise = std::make_shared<std::promise<AlertAnswer>>();
    auto answer = promise->get_future();
    auto core = core_;
    // Taken only after the loop has ended, it is dismissed, not shown.
    auto posted = run_on_main_thread([core, promise, request] {
        promise->set_value(core->loop_ended ? request.buttons.size() : core->dialogs.alert(request));
    });
    if (!posted) return request.buttons.size();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return request.buttons.size();  // the loop ended first: dismissed
    }
}

Status AppHandle::show_application() const {
    auto core = core_;
    auto done = run_on_main_thread_and_wait([core] { return core->windows.show_application(); },
                                            std::chrono::seconds(2));
    return done ? *done : Status(std::unexpected(done.error()));
}

Status AppHandle::hide_application() const {
    auto core = core_;
    auto done = run_on_main_thread_and_wait([core] { return core->windows.hide_application(); },
                                            std::chrono::seconds(2));
    return done ? *done : Status(std::unexpected(done.error()));
}

const std::string& AppHandle::product_name() const { return core_->config.product_name; }
const std::string& AppHandle::bundle_identifier() const { return core_->config.bundle_identifier; }

Result<std::filesystem::path> AppHandle::folder(Folder which) const {
    return well_known_folder(which, core_->config.bundle_identifier);
}

std::string AppHandle::page_url(std::string_view path) const {
    std::string url = core_->config.page_scheme + "://localhost";
    if (!path.starts_with('/')) url += '/';
    url += path;
    return url;
}

bool AppHandle::is_own_page(std::string_view url) const {
    std::string head = core_->config.page_scheme + "://localhost";
    if (!url.starts_with(head)) return false;
    auto rest = url.substr(head.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace wynd::shell
