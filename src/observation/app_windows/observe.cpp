#include "observation/app_windows/observe.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "base/utf8.hpp"
#include "shell/app.hpp"

namespace wynd::app_windows {

nlohmann::ordered_json to_json(const Bounds& bounds) {
    return {{"x", bounds.x}, {"y", bounds.y}, {"width", bounds.width}, {"height", bounds.height}};
}

nlohmann::ordered_json to_json(const ObservedWindow& window) {
    nlohmann::ordered_json app = nlohmann::ordered_json::object();
    app["name"] = window.app.name;
    if (window.app.bundle_id) app["bundleId"] = *window.app.bundle_id;
    if (window.app.pid) app["pid"] = *window.app.pid;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = window.id;
    out["app"] = std::move(app);
    if (window.title) out["title"] = *window.title;
    out["bounds"] = to_json(window.bounds);
    out["order"] = window.order;
    auto& displays = out["displays"] = nlohmann::ordered_json::array();
    for (const auto& fragment : window.displays)
        displays.push_back({{"id", fragment.id}, {"bounds", to_json(fragment.bounds)}});
    return out;
}

// Never destroyed, as the other process-wide observation state: an observer
// that no one stopped may still read it while the process exits.
base::Guarded<DisplayCache>& DISPLAYS() {
    static auto* displays = new base::Guarded<DisplayCache>();
    return *displays;
}

void set_displays(DisplayCache displays) {
    if (auto held = DISPLAYS().lock()) **held = std::move(displays);
}

std::vector<DisplayFragment> fragments(const Bounds& bounds) {
    std::vector<DisplayFragment> out;
    auto held = DISPLAYS().lock();
    if (!held) return out;
    for (const auto& [id, display] : **held) {
        // fmax and fmin take the other operand when one is NaN.
        const double left = std::fmax(bounds.x, display.x);
        const double top = std::fmax(bounds.y, display.y);
        const double right = std::fmin(bounds.x + bounds.width, display.x + display.width);
        const double bottom = std::fmin(bounds.y + bounds.height, display.y + display.height);
        if (right - left > 0 && bottom - top > 0) out.push_back({id, {left, top, right - left, bottom - top}});
    }
    return out;
}

std::string window_key(std::uint32_t number, std::uint32_t pid, std::int64_t seconds, std::int64_t microseconds) {
    // Written into one buffer: a pass makes a key for every window.
    char buffer[4 * 20 + 3];
    char* at = buffer;
    char* const end = buffer + sizeof buffer;
    at = std::to_chars(at, end, number).ptr;
    *at++ = ':';
    at = std::to_chars(at, end, pid).ptr;
    *at++ = ':';
    at = std::to_chars(at, end, seconds).ptr;
    *at++ = '.';
    at = std::to_chars(at, end, microseconds).ptr;
    return std::string(buffer, at);
}

std::string first_scalars(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < limit; ++count) (void)base::next_code_point(text, at);
    return std::string(text.substr(0, at));
}

namespace observe {
namespace {

constexpr std::uint32_t LARGEST_PID = 2147483647;

// What one pass learnt of the desktop about each process, so a process
// with many windows is asked once per pass: its start, and its bundle
// identifier (also when it has none).
struct PassAnswers {
    std::map<std::uint32_t, std::optional<platform::ProcessStart>> starts;
    std::map<ProcessIdentity, std::optional<std::string>> identifiers;

    std::optional<platform::ProcessStart> start(const shell::AppHandle& app, std::uint32_t pid) {
        auto [at, added] = starts.try_emplace(pid);
        if (added) at->second = app.facilities().processes.start_time(pid);
        return at->second;
    }
    std::optional<std::string> identifier(const shell::AppHandle& app, const ProcessIdentity& process) {
        auto [at, added] = identifiers.try_emplace(process);
        if (added) at->second = app.facilities().processes.bundle_identifier(process.pid);
        return at->second;
    }
};

// The bundle identifier of a process: from the cache while the owner's name
// is unchanged, else asked of the desktop (the cache lock is not held
// meanwhile) and stored when found.
std::optional<std::string> bundle_of(const shell::AppHandle& app, const ProcessIdentity& process,
                                     const std::string& owner_name, PassAnswers& answers) {
    {
        auto held = BUNDLES().lock();
        if (held) {
            auto found = (*held)->find(process);
            if (found != (*held)->end() && found->second.first == owner_name) return found->second.second;
        }
    }
    auto identifier = answers.identifier(app, process);
    if (!identifier) return std::nullopt;
    if (auto held = BUNDLES().lock()) (**held)[process] = {owner_name, *identifier};
    return identifier;
}

}  // namespace

base::Guarded<BundleCache>& BUNDLES() {
    static auto* bundles = new base::Guarded<BundleCache>();
    return *bundles;
}

std::vector<NativeWindow> native_windows(const shell::AppHandle& app, std::span<const window_list::Row> rows,
                                         std::uint32_t own_pid, const std::string* wanted) {
    std::vector<NativeWindow> out;
    std::uint64_t candidate = 0;
    PassAnswers answers;
    for (const auto& row : rows) {
        if (out.size() >= MAX_WINDOWS) break;
        if (row.layer != 0 || row.owner_pid == own_pid) continue;
        const auto order = std::uint32_t(std::min<std::uint64_t>(candidate++, std::numeric_limits<std::uint32_t>::max()));
        if (row.owner_pid > LARGEST_PID) continue;
        auto start = answers.start(app, row.owner_pid);
        if (!start) continue;
        const ProcessIdentity process{row.owner_pid, start->seconds, start->microseconds};
        std::string key = window_key(row.number, row.owner_pid, start->seconds, start->microseconds);
        if (wanted && key != *wanted) {
            // Still counts towards the windows a pass would produce.
            const auto& b = row.bounds;
            if (std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) &&
                b.width > 0 && b.height > 0)
                out.push_back({});
            continue;
        }
        const Bounds bounds{row.bounds.x, row.bounds.y, row.bounds.width, row.bounds.height};
        if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
            !std::isfinite(bounds.height) || !(bounds.width > 0) || !(bounds.height > 0))
            continue;
        NativeWindow native;
        native.window.id = std::move(key);
        if (!row.name.empty()) native.window.title = first_scalars(row.name, MAX_TITLE);
        native.window.app.name = row.owner_name;
        native.window.app.pid = row.owner_pid;
        native.window.app.bundle_id = bundle_of(app, process, row.owner_name, answers);
        native.window.bounds = bounds;
        native.window.order = order;
        native.window.displays = fragments(bounds);
        native.process = process;
        native.number = row.number;
        out.push_back(std::move(native));
        if (wanted) break;
    }
    if (wanted) {
        // Only the wanted window (the placeholders counted the others).
        if (!out.empty() && out.back().window.id == *wanted) return {std::move(out.back())};
        return {};
    }
    std::set<ProcessIdentity> kept;
    for (const auto& native : out) kept.insert(native.process);
    if (auto held = BUNDLES().lock()) std::erase_if(**held, [&](const auto& entry) { return !kept.contains(entry.first); });
    return out;
}

std::vector<ObservedWindow> windows(const shell::AppHandle& app, std::span<const window_list::Row> rows,
                                    std::uint32_t own_pid) {
    std::vector<ObservedWindow> out;
    for (auto& native : native_windows(app, rows, own_pid)) out.push_back(std::move(native.window));
    return out;
}

}  // namespace observe
}  // namespace wynd::app_windows
