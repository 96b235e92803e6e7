#include "app/relaunch/command.hpp"

#include <string>

#include "shell/app.hpp"

namespace wynd::relaunch {

// Every value arrives as a positional parameter and is only ever expanded in
// double quotes: paths and the opener's output are data, never code.
const std::string_view RELAUNCH_SCRIPT = R"sh(pid=$1 bundle=$2 flag=$3 fallback=$4 opener=$5 log_file=$6
poll=$7 max_polls=$8 grace=$9 retry_wait=${10} max_attempts=${11}

log_err() {
    [ -n "$log_file" ] || return 0
    now=$(/bin/date +%s 2>/dev/null) || now=0
    [ -n "$now" ] || now=0
    { printf '%s relaunch: %s\n' "$now" "$1" >>"$log_file"; } 2>/dev/null || :
}

# Whether the old process has gone. A zombie counts as gone: it has exited
# and only waits for its parent to reap it, which kill -0 does not tell.
gone() {
    kill -0 "$pid" 2>/dev/null || return 0
    stat=
    { IFS= read -r stat <"/proc/$pid/stat"; } 2>/dev/null
    case ${stat##*") "} in
        Z*) return 0 ;;
    esac
    return 1
}

i=0
while ! gone && [ "$i" -lt "$max_polls" ]; do
    /bin/sleep "$poll"
    i=$((i + 1))
done
if ! gone; then
    log_err "aborted: pid $pid did not exit within wait budget"
    exit 1
fi
/bin/sleep "$grace"

attempt=0
last_err=
while [ "$attempt" -lt "$max_attempts" ]; do
    attempt=$((attempt + 1))
    if last_err=$("$opener" "$bundle" --args "$flag" 2>&1); then
        exit 0
    fi
    if [ "$attempt" -lt "$max_attempts" ]; then
        /bin/sleep "$retry_wait"
    fi
done
log_err "open failed after $max_attempts attempts: $last_err"

if [ -n "$fallback" ] && [ -f "$fallback" ] && [ -x "$fallback" ]; then
    exec "$fallback" "$flag"
fi
log_err "fallback executable unavailable: $fallback"
exit 1
)sh";

std::optional<std::filesystem::path> macos_diagnostics_log(const shell::AppHandle& app) {
    auto config = app.folder(shell::Folder::config);
    if (!config) return std::nullopt;
    return *config / "update-diagnostics.log";
}

base::SpawnOptions build_relaunch_command(std::uint32_t pid, const std::filesystem::path& bundle,
                                          const std::filesystem::path& fallback,
                                          const std::optional<std::filesystem::path>& log) {
    base::SpawnOptions command;
    command.program = "/bin/sh";
    command.args = {"-c",
                    std::string(RELAUNCH_SCRIPT),
                    "wynd-relaunch",
                    std::to_string(pid),
                    bundle.string(),
                    "--relaunch-activate",
                    fallback.string(),
                    (bundle / "Contents" / "MacOS" / OPENER_NAME).string(),
                    log ? log->string() : std::string(),
                    "0.05",
                    "1200",
                    "0.15",
                    "0.25",
                    "10"};
    command.cwd = "/";
    command.stdin_mode = base::Stdio::null;
    command.stdout_mode = base::Stdio::null;
    command.stderr_mode = base::Stdio::null;
    command.new_process_group = true;
    command.parent_death_signal = std::nullopt;
    return command;
}

}  // namespace wynd::relaunch
