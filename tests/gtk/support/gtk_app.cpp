#include "gtk/support/gtk_app.hpp"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "context/access_check.hpp"
#include "context/window_icon.hpp"
#include "shell/backend_registry.hpp"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace wynd::testing {

GtkApp::GtkApp(GtkAppOptions options) : options_(std::move(options)) {
    auto desktop = gtk::GtkDesktop::create();
    if (!desktop) {
        error_ = desktop.error();
        return;
    }
    desktop_ = desktop->get();
    auto pages = options_.pages;
    shell::Builder builder;
    // The build's own icon, as the application gives it.
    builder.default_window_icon(context::default_window_icon());
    if (options_.assets) {
        builder.assets(options_.assets);
    } else {
        builder.assets([pages](std::string_view path) -> std::optional<shell::Asset> {
            auto found = pages.find(std::string(path));
            if (found == pages.end()) return std::nullopt;
            shell::Asset asset{found->second.mime_type, found->second.body, {}};
            if (!found->second.csp.empty()) asset.headers.emplace_back("content-security-policy", found->second.csp);
            return asset;
        });
    }
    builder.access_check(options_.access_check ? *options_.access_check
                                               : context::make_access_check(std::make_shared<context::GrantTable>(
                                                     context::builtin_grant_table())));
    if (options_.invoke) builder.invoke_handler(options_.invoke);
    for (auto& [scheme, handler] : options_.schemes) builder.register_asynchronous_uri_scheme_protocol(scheme, handler);
    builder.on_page_load([this](shell::AppHandle& app, const std::string& label, const shell::PageLoadEvent& event) {
        if (options_.on_page_load) options_.on_page_load(app, label, event);
        if (event.phase != shell::PageLoadEvent::Phase::finished) return;
        std::lock_guard lock(mutex_);
        loads_.emplace_back(label, event.url);
    });
    auto built = builder.build(std::move(*desktop));
    if (!built) {
        error_ = built.error();
        return;
    }
    app_.emplace(std::move(*built));
    handle_.emplace(app_->handle());
}

GtkApp::~GtkApp() = default;

int GtkApp::run(const std::function<void(GtkApp&)>& body) {
    std::thread worker;
    auto on_close = options_.on_close;
    auto on_drag = options_.on_drag;
    int code = app_->run([&, on_close, on_drag](shell::AppHandle& app, const shell::RunEvent& event) {
        std::string text;
        if (std::holds_alternative<shell::Ready>(event)) {
            worker = std::thread([this, &body] {
                try {
                    body(*this);
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "the test body failed: " << error.what();
                }
                handle_->exit(0);
            });
            text = "ready";
        } else if (const auto* window = std::get_if<shell::WindowEvent>(&event)) {
            if (const auto* close = std::get_if<shell::CloseRequested>(&window->event)) {
                text = "close-requested " + window->label;
                if (on_close) on_close(app, *close, window->label);
            } else if (std::holds_alternative<shell::Destroyed>(window->event)) {
                text = "destroyed " + window->label;
            } else if (const auto* focus = std::get_if<shell::Focused>(&window->event)) {
                text = "focused " + window->label + (focus->focused ? " true" : " false");
            } else if (const auto* drop = std::get_if<shell::DragDrop>(&window->event)) {
                static const char* kinds[] = {"enter", "over", "drop", "leave"};
                text = std::string("drag-") + kinds[int(drop->kind)] + " " + window->label;
                for (auto& path : drop->paths) text += " " + path;
                {
                    std::lock_guard lock(mutex_);
                    drags_.push_back({window->label, *drop});
                }
                if (on_drag) on_drag(app, window->label, *drop);
            } else {
                return;  // moves and resizes are noise here
            }
        } else if (const auto* exit = std::get_if<shell::ExitRequested>(&event)) {
            text = exit->code ? "exit-requested " + std::to_string(*exit->code) : "exit-requested";
        } else if (std::holds_alternative<shell::Exit>(event)) {
            text = "exit";
        } else if (const auto* opened = std::get_if<shell::Opened>(&event)) {
            text = "opened";
            for (auto& url : opened->urls) text += " " + url;
        } else if (const auto* reopen = std::get_if<shell::Reopen>(&event)) {
            text = std::string("reopen ") + (reopen->has_visible_windows ? "true" : "false");
        }
        std::lock_guard lock(mutex_);
        events_.push_back(text);
    });
    if (worker.joinable()) worker.join();
    return code;
}

void GtkApp::open(const std::string& label, const std::string& url, bool visible,
                  std::vector<std::string> init_scripts) {
    on_main([&] {
        shell::WindowConfig config;
        config.label = label;
        config.url = url;
        config.title = label;
        config.visible = visible;
        config.frame = {0, 0, 640, 480};
        config.init_scripts = init_scripts;
        auto window = handle_->create_window(std::move(config));
        if (!window) throw std::runtime_error(window.error());
    });
}

bool GtkApp::wait_loaded(const std::string& label, const std::string& url_prefix, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            for (auto& [name, url] : loads_)
                if (name == label && url.starts_with(url_prefix)) return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

Result<Json> GtkApp::eval(const std::string& label, const std::string& body, std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    auto posted = handle_->run_on_main_thread([this, label, body, promise] {
        desktop_->evaluate_with_result(label, body, [promise](Result<Json> result) { promise->set_value(std::move(result)); });
    });
    if (!posted) return std::unexpected(posted.error());
    if (future.wait_for(timeout) != std::future_status::ready) return base::fail("The script did not answer in time.");
    return future.get();
}

bool GtkApp::wait_script(const std::string& label, const std::string& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto value = eval(label, condition, 5s);
        if (value && *value == true) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

Result<gtk::Snapshot> GtkApp::snapshot(const std::string& label) {
    auto promise = std::make_shared<std::promise<Result<gtk::Snapshot>>>();
    auto future = promise->get_future();
    auto posted = handle_->run_on_main_thread([this, label, promise] {
        desktop_->snapshot(label, [promise](Result<gtk::Snapshot> shot) { promise->set_value(std::move(shot)); });
    });
    if (!posted) return std::unexpected(posted.error());
    if (future.wait_for(20s) != std::future_status::ready) return base::fail("The snapshot did not come in time.");
    return future.get();
}

bool GtkApp::send_window_manager_close(const std::string& label) {
    unsigned long xid = on_main([&] { return desktop_->x11_window(label); });
    if (!xid) return false;
    // A connection of our own, like a window manager's.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xid, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

std::vector<std::string> GtkApp::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<GtkApp::DragRecord> GtkApp::drags() {
    std::lock_guard lock(mutex_);
    return drags_;
}

// ---- loopback page -----------------------------------------------------------

LoopbackPage::LoopbackPage(std::string html)
    : LoopbackPage([html = std::move(html)](const std::string&) { return ok(html); }) {}

LoopbackPage::LoopbackPage(Responder respond) : respond_(std::move(respond)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        for (;;) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, std::size_t(got));
            }
            const auto space = request.find(' ');
            const auto end = space == std::string::npos ? space : request.find(' ', space + 1);
            const std::string path = space == std::string::npos ? "" : request.substr(space + 1, end - space - 1);
            {
                std::lock_guard lock(mutex_);
                served_.push_back(path);
            }
            const std::string response = respond_(path);
            (void)!::write(client, response.data(), response.size());
            ::close(client);
        }
    });
}

LoopbackPage::~LoopbackPage() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> LoopbackPage::served() {
    std::lock_guard lock(mutex_);
    return served_;
}

std::string LoopbackPage::ok(const std::string& body, const std::string& content_type) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string LoopbackPage::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace wynd::testing
