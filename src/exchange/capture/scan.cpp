// The capture commands' own observation pass and the choice of the windows
// pages may picture.

#include <algorithm>
#include <map>
#include <tuple>

#include <unistd.h>

#include "exchange/capture/capture.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/app_windows/observer.hpp"
#include "observation/window_list/window_list.hpp"

namespace wynd::capture {

Outcome<Scan> scan(const shell::AppHandle& app) {
    auto source = app_windows::current_source();
    if (!source) return std::unexpected(Failure::make("target", std::string(OBSERVATION_UNAVAILABLE)));
    auto rows = window_list::list(app);
    if (!rows) return std::unexpected(Failure::make("target", rows.error()));
    auto observed = app_windows::observe::windows(app, *rows, std::uint32_t(::getpid()));
    auto accepted = source->accept(std::move(observed));
    if (!accepted) return std::unexpected(Failure::make("target", accepted.error()));
    return Scan{std::move(source), std::move(*accepted)};
}

std::vector<std::size_t> catalog_windows(const std::vector<app_windows::ObservedWindow>& windows,
                                         const app_identities::Identities& catalogue) {
    // (rank within its entry, position) of each window taking part.
    std::vector<std::pair<std::size_t, std::size_t>> taking_part;
    std::map<std::string, std::size_t> seen;  // windows so far per entry label
    for (std::size_t position = 0; position < windows.size(); ++position) {
        const auto& bundle = windows[position].app.bundle_id;
        if (!bundle) continue;
        const app_identities::CatalogIdentity* entry = nullptr;
        for (const auto& [key, identity] : catalogue.connections) {
            if (std::ranges::find(identity.bundle_ids, *bundle) != identity.bundle_ids.end()) {
                entry = &identity;
                break;
            }
        }
        if (entry == nullptr) continue;
        taking_part.emplace_back(++seen[entry->label], position);
    }
    std::ranges::sort(taking_part);
    if (taking_part.size() > MAX_LISTED) taking_part.resize(MAX_LISTED);
    std::vector<std::size_t> kept;
    for (const auto& [rank, position] : taking_part) kept.push_back(position);
    std::ranges::sort(kept);
    return kept;
}

}  // namespace wynd::capture
