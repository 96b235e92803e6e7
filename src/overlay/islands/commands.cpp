#include "overlay/islands/commands.hpp"

#include <cmath>
#include <future>
#include <memory>

#include "base/exec/executor.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/islands.hpp"
#include "overlay/islands/platform.hpp"
#include "runtime/interface_switch.hpp"
#include "shell/app.hpp"

namespace wynd::islands {
namespace {

bool finite_rect(const Bounds& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) &&
           b.width > 0 && b.height > 0;
}

Result<Islands::Guard> lock_host(const shell::AppHandle& app) {
    auto* state = app.try_state<Islands>();
    if (state == nullptr) return base::fail("Island host is unavailable");
    auto held = state->lock();
    if (!held) return base::fail("Island geometry unavailable");
    return std::move(*held);
}

Json snapshot_json(const Snapshot& snapshot) {
    Json json = snapshot;
    return json;
}

}  // namespace

Result<std::vector<IslandPublication>> read_regions(const Json& regions, std::span<const std::string> repeated) {
    // The readers look only at the pointers; the value is at hand.
    const base::json::Read read{Json(), std::vector<std::string>(repeated.begin(), repeated.end())};
    return read_publications(read, "/regions", regions);
}

bool valid_batch(const std::vector<IslandPublication>& regions) {
    if (regions.size() > MAX_PUBLISHED) return false;
    for (const auto& region : regions) {
        if (region.id.empty() || region.id.size() > MAX_ID_BYTES) return false;
        if (!finite_rect(region.bounds)) return false;
        if (region.hit) {
            if (region.hit->size() > MAX_HITS) return false;
            for (const auto& hit : *region.hit)
                if (!finite_rect(hit)) return false;
        }
        if (region.glass && !(std::isfinite(region.glass->radius) && region.glass->radius >= 0)) return false;
    }
    return true;
}

void on_main(const shell::AppHandle& app, std::function<Result<Json>()> body, Answer answer) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = std::make_shared<std::future<Result<Json>>>(promise->get_future());
    // The closure owns the promise: dropped unrun, it breaks it, which the
    // waiting worker reads as a closed channel.
    auto posted = app.run_on_main_thread([promise, body = std::move(body)]() {
        Result<Json> result = base::fail("receiving on a closed channel");
        try {
            result = body();
        } catch (const std::exception& error) {
            result = base::fail(error.what());
        }
        try {
            promise->set_value(std::move(result));
        } catch (const std::future_error&) {
        }
    });
    if (!posted) return answer(base::fail(posted.error()));
    base::Executor::global().spawn_blocking(
        [future, answer = std::move(answer)]() {
            try {
                answer(future->get());
            } catch (const std::future_error&) {
                answer(base::fail("receiving on a closed channel"));
            }
        });
}

Result<Json> publish(const shell::AppHandle& app, const std::string& label,
                     const std::vector<IslandPublication>& regions, std::optional<std::uint64_t> revision) {
    if (interface_switch().transitioning()) return base::fail("Wynd is changing skins.");
    auto held = lock_host(app);
    if (!held) return std::unexpected(held.error());
    Host& host = **held;
    if (!valid_batch(regions)) {
        auto cleared = host.publish(label, {}, std::nullopt);
        if (!cleared) return std::unexpected(cleared.error());
        if (*cleared) {
            refresh(app, host);
            emit(app, "wynd:islands", host.snapshot());
        }
        return base::fail("Invalid island region batch");
    }
    auto changed = host.publish(label, regions, revision);
    if (!changed) return std::unexpected(changed.error());
    refresh(app, host);
    Snapshot snapshot = host.snapshot();
    if (*changed) emit(app, "wynd:islands", snapshot);
    settle(app, std::move(*held), *changed);
    return snapshot_json(snapshot);
}

Result<Json> read(const shell::AppHandle& app, const std::optional<std::vector<IslandPublication>>& regions) {
    auto held = lock_host(app);
    if (!held) return std::unexpected(held.error());
    Snapshot snapshot = (*held)->snapshot();
    if (!regions) return snapshot_json(snapshot);
    if (regions->size() > MAX_READ) return base::fail("Invalid placement normalization batch");
    for (const auto& region : *regions) {
        if (region.id.size() > MAX_ID_BYTES || !finite_rect(region.bounds))
            return base::fail("Invalid placement normalization batch");
    }
    std::vector<Placement> placed;
    for (const auto& region : *regions) {
        if (auto placement = geometry::place(region.id, region.bounds, (*held)->displays))
            placed.push_back(std::move(*placement));
    }
    snapshot.normalized_placements = std::move(placed);
    return snapshot_json(snapshot);
}

Result<Json> start_drag(const shell::AppHandle& app, const std::string& label, const std::string& id,
                        const std::string& token) {
    {
        auto held = lock_host(app);
        if (!held) return std::unexpected(held.error());
        auto read = platform::cursor(app);
        if (!read) return base::fail(read.error());
        if (!displays::visibility::wanted(app)) return base::fail("Drag requires a visible panel");
        if (token.empty() || token.size() > MAX_TOKEN_BYTES) return base::fail("Invalid drag token");
        // Without the sampler nothing would move the island or end the drag,
        // and the frame would keep its whole display.
        if (!SAMPLING.load()) return base::fail("Drag requires an interactive panel and held left button");
        Host& host = **held;
        if (auto started = host.start_drag(label, id, token, read->first, read->second); !started)
            return std::unexpected(started.error());
        refresh(app, host);
        emit(app, "wynd:islands", host.snapshot());
    }
    displays::raise_render_frame(app, label);
    return Json(nullptr);
}

Result<Json> cancel_drag(const shell::AppHandle& app, const std::string& label, const std::string& token) {
    {
        auto held = lock_host(app);
        if (!held) return std::unexpected(held.error());
        Host& host = **held;
        if (!host.cancel_drag(label, token)) return Json(nullptr);
        refresh(app, host);
        emit(app, "wynd:islands", host.snapshot());
    }
    if (auto applied = displays::apply_frame_stacking(app); !applied)
        base::write_stderr("Wynd could not restore render frame stacking: " + applied.error() + "\n");
    return Json(nullptr);
}

}  // namespace wynd::islands
