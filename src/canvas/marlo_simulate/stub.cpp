#include "canvas/marlo_simulate/stub.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "base/log.hpp"
#include "base/state_file.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_simulate {
namespace {

std::optional<std::filesystem::path> data_file(const shell::AppHandle& app, std::string_view name) {
    auto folder = app.folder(shell::Folder::data);
    if (!folder) return std::nullopt;
    return *folder / name;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool feature_on() {
    return feature_on(release_channel::Channels(release_channel::registry(), release_channel::build_channel()));
}

bool feature_on(const release_channel::Channels& channels) { return channels.feature_enabled(FEATURE); }

std::optional<std::filesystem::path> choice_file(const shell::AppHandle& app) { return data_file(app, CHOICE_FILE); }
std::optional<std::filesystem::path> state_file(const shell::AppHandle& app) { return data_file(app, STATE_FILE); }

bool stub_on(const shell::AppHandle& app) {
    if (auto path = choice_file(app)) {
        auto text = base::read_whole_file(*path);
        if (text && *text) return trimmed(**text) == "on";
    }
    const char* value = std::getenv("WYND_MARLO_STUB");
    return value != nullptr && std::string_view(value) == "1";
}

// The process's file-creation mask, read without changing it (umask(2)
// would set it for a moment under every other thread).
mode_t creation_mask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Umask:")) continue;
        return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

Status save(const std::filesystem::path& path, std::string_view contents) {
    return base::save_state_file(path, contents, "The file has no folder.", 0666 & ~creation_mask());
}

void write(const shell::AppHandle& app, std::string_view key) {
    auto path = state_file(app);
    if (!path) return;
    if (auto saved = save(*path, key); !saved)
        base::write_stderr("Wynd could not save the simulated MARLO state: " + saved.error() + "\n");
}

}  // namespace wynd::marlo_simulate
