#include "interface/acknowledgements/acknowledgements.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/opener/opener.hpp"
#include "base/exec/executor.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "runtime/host.hpp"
#include "shell/app.hpp"

namespace wynd::acknowledgements {
namespace fs = std::filesystem;
namespace {

std::mutex set_mutex;
// The file set for tests: nullopt finds the bundle's.
std::optional<fs::path> set_file;

std::optional<fs::path> bundle_location() {
    {
        std::lock_guard lock(set_mutex);
        if (set_file) return *set_file;
    }
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    auto resources = resource_folder(executable);
    if (!resources) return std::nullopt;
    return location_under(*resources);
}

}  // namespace

std::optional<fs::path> location_under(const fs::path& resources) {
    const fs::path file = resources / "runtime" / "ACKNOWLEDGEMENTS.md";
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::optional<fs::path> location(const shell::AppHandle&) { return bundle_location(); }

void set_location(std::optional<fs::path> file) {
    std::lock_guard lock(set_mutex);
    set_file = std::move(file);
}

Result<std::string> read_from(const std::optional<fs::path>& file) {
    if (!file) return base::fail("Wynd could not find its acknowledgements.");
    std::ifstream in(*file, std::ios::binary);
    if (!in) return base::fail("Wynd could not read its acknowledgements: " + std::string(std::strerror(errno)));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return base::fail("Wynd could not read its acknowledgements: " + std::string(std::strerror(errno)));
    for (std::size_t at = 0; at < text.size();)
        if (base::next_code_point(text, at) < 0)
            return base::fail("Wynd could not read its acknowledgements: the file is not valid UTF-8");
    return text;
}

void read_acknowledgements(std::function<void(Result<std::string>)> done) {
    // Finding and reading both touch the file system: the blocking pool's
    // work. The reading task holds no application handle, so the answer
    // never leaves the last one on a pool thread.
    auto& executor = base::Executor::global();
    auto reading = executor.submit_blocking([] { return read_from(bundle_location()); });
    executor.when_ready(std::move(reading),
                        [done = std::move(done)](base::Future<Result<std::string>>::Outcome read) {
                            if (!read) return done(base::fail("The blocking task failed."));
                            done(std::move(*read));
                        });
}

void open(const shell::AppHandle& app) {
    if (auto window = app.get_webview_window("window")) {
        if (auto told = window->eval("window.dispatchEvent(new Event('wynd:acknowledgements-open'));"); !told)
            base::log_failure("Wynd could not open its acknowledgements: " + told.error());
        return;
    }
    open_outside(app, location(app));
}

void open_outside(const shell::AppHandle& app, const std::optional<fs::path>& file) {
    if (!file) return;
    // The tool is chosen here; the thread runs it without holding the
    // application. Its outcome is not looked at.
    auto prepared = app.facilities().workspace.prepare({platform::OpenOperation::open, {file->string()}});
    if (!prepared) return;
    const auto* command = std::get_if<platform::ToolCommand>(&*prepared);
    if (!command) return;
    std::thread([command = *command] { (void)opener::run(command); }).detach();
}

}  // namespace wynd::acknowledgements
