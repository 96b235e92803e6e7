#include "interface/skin/preference.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/state_file.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/menu/menu.hpp"
#include "interface/skin/address.hpp"
#include "shell/app.hpp"

namespace wynd::skin {
namespace {

using Json = nlohmann::ordered_json;

std::atomic<bool> default_skin_argument{false};

const char* skin_name(Skin skin) { return skin == Skin::custom ? "custom" : "lantern"; }

Json selected_json(const std::optional<Skin>& selected) {
    return selected ? Json(skin_name(*selected)) : Json(nullptr);
}

// The saved preference as start-up reads it: only beside the marker, only
// from a file that this version wrote (`lanternReset` true). Nothing is
// logged for a missing or unreadable file.
std::optional<State> read_saved(const std::filesystem::path& file, const std::filesystem::path& marker) {
    struct stat info {};
    if (::stat(marker.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    auto parsed = base::json::parse_value(text.str());
    if (!parsed) return std::nullopt;
    const auto* reset = parsed->is_object() && parsed->contains("lanternReset") ? &(*parsed)["lanternReset"] : nullptr;
    if (reset == nullptr || !reset->is_boolean() || !reset->get<bool>()) {
        base::write_stderr(std::string(RESET_NOTICE) + "\n");
        return std::nullopt;
    }
    return read_state(text.str());
}

Experimental* experimental_of(const shell::AppHandle& app) { return app.try_state<Experimental>(); }

}  // namespace

Json to_json(const Snapshot& snapshot) {
    Json out;
    out["enabled"] = snapshot.enabled;
    out["selected"] = selected_json(snapshot.selected);
    out["phase"] = snapshot.phase;
    out["url"] = snapshot.url;
    if (snapshot.error) out["error"] = *snapshot.error;
    return out;
}

Snapshot snapshot_of(const State& state) {
    Snapshot snapshot;
    snapshot.enabled = state.selected != Skin::lantern;
    snapshot.selected = state.selected;
    snapshot.phase = state.active ? "active" : state.error ? "failed" : "off";
    snapshot.url = state.url;
    snapshot.error = state.error;
    return snapshot;
}

std::optional<State> read_state(std::string_view text) {
    auto read = base::json::parse_tracked(text);
    if (!read) return std::nullopt;
    const base::json::RecordRule rule{{"selected", "url", "active", "error"}, base::json::Undeclared::ignore};
    if (!base::json::check_record(*read, "", rule)) return std::nullopt;
    const Json& value = read->value;
    State state;
    state.selected.reset();
    if (auto found = value.find("selected"); found != value.end() && !found->is_null()) {
        if (*found == "lantern") state.selected = Skin::lantern;
        else if (*found == "custom") state.selected = Skin::custom;
        else return std::nullopt;
    }
    if (auto found = value.find("url"); found != value.end()) {
        if (!found->is_string()) return std::nullopt;
        state.url = found->get<std::string>();
    }
    if (auto found = value.find("active"); found != value.end()) {
        if (!found->is_boolean()) return std::nullopt;
        state.active = found->get<bool>();
    }
    if (auto found = value.find("error"); found != value.end() && !found->is_null()) {
        if (!found->is_string()) return std::nullopt;
        state.error = found->get<std::string>();
    }
    return state;
}

std::string file_text(const State& state) {
    Json out;
    out["active"] = state.active;
    if (state.error) out["error"] = *state.error;
    out["lanternReset"] = true;
    out["selected"] = selected_json(state.selected);
    out["url"] = state.url;
    return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

State failed_state(State state, std::string error) {
    state.error = std::move(error);
    state.active = false;
    state.selected = Skin::lantern;
    return state;
}

State initial_state(const std::optional<State>& saved) {
    if (!saved) return State{};
    if (saved->error) return failed_state(*saved, *saved->error);
    State state = *saved;
    if (!state.selected) state.selected = state.active ? Skin::custom : Skin::lantern;
    return state;
}

Experimental::Experimental(std::filesystem::path path_, State running, std::string script,
                           std::optional<context::Url> pending)
    : path(std::move(path_)), state(std::move(running)), default_script(std::move(script)),
      pending_launch(std::move(pending)) {}

Status Experimental::save(const State& value) const {
    if (auto made = base::make_state_folder(path.parent_path()); !made) return made;
    return base::write_state_file(path, file_text(value), 0600, PREFERENCE_PARTIAL);
}

Result<Snapshot> Experimental::reset_to() {
    auto held = state.lock();
    if (!held) return base::fail(std::string(STATE_UNAVAILABLE));
    if (auto saved = save(State{}); !saved) return base::fail(saved.error());
    clear_pending_launch();
    **held = State{};
    return snapshot_of(**held);
}

void Experimental::clear_pending_launch() {
    if (auto staged = staged_launch.lock()) (*staged)->reset();
    if (auto pending = pending_launch.lock()) (*pending)->reset();
}

Result<std::shared_ptr<Experimental>> prepare(const std::filesystem::path& folder, const LaunchFacts& facts,
                                              std::string script) {
    const auto file = folder / PREFERENCE_FILE;
    const auto marker = folder / RESET_MARKER;
    const State saved = initial_state(read_saved(file, marker));
    State running = facts.alpha_ui ? saved : State{};

    const bool forced = facts.default_skin_argument || facts.default_skin_env == "1";
    const bool remote = !forced && running.selected == Skin::custom;
    running.active = false;
    running.error.reset();

    std::optional<context::Url> pending;
    if (remote) {
        auto address = skin_url(running.url);
        if (address) pending = std::move(*address);
        else running = failed_state(std::move(running), address.error());
    }
    const State to_write = running.error ? running : saved;
    if (pending) running.selected = Skin::lantern;

    auto built = std::make_shared<Experimental>(file, std::move(running), std::move(script), std::move(pending));
    if (auto saved_now = built->save(to_write); !saved_now) return base::fail(saved_now.error());

    struct stat info {};
    if (::lstat(marker.c_str(), &info) != 0) {
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return base::fail("Could not create " + marker.string() + ": " + std::strerror(errno));
        ::close(fd);
    }
    return built;
}

void note_arguments(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--default-skin") default_skin_argument.store(true);
    }
}

Status install(const shell::AppHandle& app, const std::string& script) {
    auto folder = app.folder(shell::Folder::config);
    if (!folder) return base::fail(folder.error());
    LaunchFacts facts;
    facts.default_skin_argument = default_skin_argument.load();
    if (const char* value = std::getenv("WYND_DEFAULT_SKIN")) facts.default_skin_env = value;
    facts.alpha_ui = release_channel::feature_enabled("alphaUi");
    auto built = prepare(*folder, facts, script);
    if (!built) return base::fail(built.error());
    app.manage_shared<Experimental>(std::move(*built));
    return base::ok();
}

Result<Snapshot> read(const shell::AppHandle& app) {
    auto held = app.state<Experimental>().state.lock();
    if (!held) return base::fail(std::string(STATE_UNAVAILABLE));
    return snapshot_of(**held);
}

bool current(const shell::AppHandle& app) {
    auto* state = experimental_of(app);
    if (state == nullptr) return false;
    auto held = state->current.lock();
    return held && **held;
}

void set_current(const shell::AppHandle& app, bool value) {
    if (auto held = app.state<Experimental>().current.lock()) **held = value;
    menu::sync_skins(app);
}

bool has_staged_launch(const shell::AppHandle& app) {
    auto* state = experimental_of(app);
    if (state == nullptr) return false;
    auto held = state->staged_launch.lock();
    return held && (*held)->has_value();
}

bool is_active(const shell::AppHandle& app) {
    auto* state = experimental_of(app);
    if (state == nullptr) return false;
    auto held = state->state.lock();
    return held && (*held)->active;
}

void set_default_script(const shell::AppHandle& app, const std::string& script) {
    auto* state = experimental_of(app);
    if (state == nullptr) return;
    if (auto held = state->default_script.lock()) **held = script;
}

std::string default_script(const shell::AppHandle& app) {
    auto* state = experimental_of(app);
    if (state == nullptr) return {};
    auto held = state->default_script.lock();
    return held ? **held : std::string();
}

}  // namespace wynd::skin
