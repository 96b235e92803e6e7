#include "runtime/desktop.hpp"

#include <thread>

#include "runtime/connecting.hpp"
#include "shell/app.hpp"

namespace wynd {

// ---- the link ---------------------------------------------------------------

void run_link_writer(base::Receiver<std::string> lines, RuntimeInput input) {
    for (;;) {
        auto line = lines.recv();
        if (!line) return;  // the link was dropped
        auto pipe = input->lock();
        if (!pipe) return;  // the line is lost
        if (!(*pipe)->write_line(*line)) return;
    }
    // Returning drops the receiving end, so later sends on this link fail.
}

RuntimeLink RuntimeLink::on(RuntimeInput input, std::optional<RuntimeConnection> connection) {
    auto [sender, receiver] = base::unbounded_channel<std::string>();
    std::thread(run_link_writer, std::move(receiver), std::move(input)).detach();
    return RuntimeLink{std::move(sender), std::move(connection)};
}

bool RuntimeLink::send(std::string line) { return sender.send(std::move(line)).has_value(); }

RuntimeLink RuntimeLink::of(const Host& host) { return on(host.input(), host.connection()); }

// ---- Desktop ----------------------------------------------------------------

Result<std::unique_ptr<Desktop>> Desktop::create(std::optional<Host> host) {
    auto desktop = std::make_unique<Desktop>();
    if (host) {
        auto handle = host->emergency_handle();
        if (!handle) return base::fail(handle.error());
        **desktop->emergency.lock() = std::move(*handle);
        **desktop->link.lock() = RuntimeLink::of(*host);
        **desktop->host.lock() = std::move(host);
    }
    return desktop;
}

std::unique_ptr<Desktop> Desktop::starting() {
    auto desktop = std::make_unique<Desktop>();
    (*desktop->boot.lock())->starting = true;
    return desktop;
}

std::optional<Host> Desktop::replace_host(HostSlot::Guard& slot, std::optional<Host> next) {
    std::optional<RuntimeLink> next_link;
    if (next) next_link = RuntimeLink::of(*next);
    network::connecting([&](const std::optional<std::string>& last_line) {
        if (next_link && last_line) (void)next_link->send(*last_line);
        // Ignore poisoning: the link slot is replaced whole.
        if (auto guard = link.lock()) {
            **guard = std::move(next_link);
        } else {
            // A poisoned link lock stays poisoned; the new link is dropped
            // and the queued writers keep dropping lines.
        }
    });
    std::optional<Host> previous = std::move(*slot);
    *slot = std::move(next);
    return previous;
}

Status Desktop::install(Host ready) {
    auto handle = ready.emergency_handle();
    if (!handle) return base::fail(handle.error());
    auto slot = host.lock();
    if (!slot) return base::fail("Runtime unavailable");
    if (auto held = emergency.lock()) **held = std::move(*handle);
    (void)replace_host(*slot, std::move(ready));
    return base::ok();
}

Result<RuntimeConnection> Desktop::runtime_connection() {
    auto guard = link.lock();
    if (!guard || !**guard || !(**guard)->connection) return base::fail("Runtime unavailable");
    return *(**guard)->connection;
}

Status Desktop::try_set_runtime_origins(const std::vector<std::string>& origins) {
    auto slot = host.try_lock();
    if (!slot || !**slot) return base::fail("Runtime unavailable");
    return (**slot)->set_origins(origins);
}

DeferredSteps Desktop::finish_boot() {
    auto record = boot.lock();
    if (!record) return {};
    DeferredSteps steps;
    if ((*record)->window_show_deferred)
        steps.show = *(*record)->window_show_deferred ? DeferredShow::with_focus : DeferredShow::without_focus;
    steps.overlay_focus = (*record)->overlay_focus_deferred;
    steps.activate = (*record)->activation_deferred;
    (*record)->starting = false;
    (*record)->overlay_focus_deferred = false;
    (*record)->activation_deferred = false;
    (*record)->window_show_deferred.reset();
    return steps;
}

bool Desktop::is_runtime_starting() {
    auto record = boot.lock();
    return record && (*record)->starting;
}

void Desktop::send_host_line(std::string line) {
    auto guard = link.lock();
    if (!guard || !**guard) return;
    (void)(**guard)->send(std::move(line));
}

void Desktop::send_host_frame(const nlohmann::ordered_json& value) {
    auto line = compact_json(value);
    if (!line) return;
    send_host_line(std::move(*line));
}

void Desktop::native_reply(std::string_view id, const NativeResult& result) {
    auto line = native_result_line(id, result);
    if (!line) {
        // A value that cannot be written (a text that is not UTF-8) still
        // answers the request: a success becomes a failure holding the
        // writer's text, a failure record becomes null.
        line = result.ok ? native_result_line(id, NativeResult::failure({{"message", line.error()}}))
                         : native_result_line(id, NativeResult::failure(nullptr));
        if (!line) return;
    }
    send_host_line(std::move(*line));
}

bool Desktop::publish(std::string_view line) {
    auto slot = host.try_lock();
    if (!slot || !**slot) return false;
    const RuntimeInput& input = (**slot)->input();
    if (!input) return false;
    auto pipe = input->try_lock();
    if (!pipe) return false;
    return (*pipe)->write_line(line).has_value();
}

bool Desktop::publish_together(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        bytes += line;
        bytes += '\n';
    }
    auto slot = host.try_lock();
    if (!slot || !**slot) return false;
    const RuntimeInput& input = (**slot)->input();
    if (!input) return false;
    auto pipe = input->try_lock();
    if (!pipe) return false;
    // Up to the pipe's atomic size (4 KiB) one write puts all of it in the
    // pipe, or nothing.
    return (*pipe)->write_all(bytes).has_value();
}

bool Desktop::publish_snapshot(std::string line) {
    auto slot = host.try_lock();
    if (!slot || !**slot) return false;
    return (**slot)->snapshots().offer(std::move(line));
}

// ---- through the application ------------------------------------------------

Desktop* desktop_of(const shell::AppHandle& app) { return app.try_state<Desktop>(); }

bool is_runtime_starting(const shell::AppHandle& app) {
    Desktop* desktop = desktop_of(app);
    return desktop && desktop->is_runtime_starting();
}

void send_host_frame(const shell::AppHandle& app, const nlohmann::ordered_json& value) {
    if (Desktop* desktop = desktop_of(app)) desktop->send_host_frame(value);
}

void send_host_line(const shell::AppHandle& app, std::string line) {
    if (Desktop* desktop = desktop_of(app)) desktop->send_host_line(std::move(line));
}

void native_reply(const shell::AppHandle& app, std::string_view id, const NativeResult& result) {
    if (Desktop* desktop = desktop_of(app)) desktop->native_reply(id, result);
}

bool publish(const shell::AppHandle& app, std::string_view line) {
    Desktop* desktop = desktop_of(app);
    return desktop && desktop->publish(line);
}

bool publish_together(const shell::AppHandle& app, const std::vector<std::string>& lines) {
    Desktop* desktop = desktop_of(app);
    return desktop && desktop->publish_together(lines);
}

bool publish_snapshot(const shell::AppHandle& app, std::string line) {
    Desktop* desktop = desktop_of(app);
    return desktop && desktop->publish_snapshot(std::move(line));
}

}  // namespace wynd
