#pragma once
// The runtime stand-in for tests of the HTTP bridge: started from the bundle
// with its working folder in a temporary directory, plus a recording sink
// that plays the page's side of a fetch channel.

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "common/http_client.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"
#include "runtime/runtime_proxy/fetch.hpp"

namespace wynd::testing {

class ProxyRuntime {
public:
    ProxyRuntime() {
        std::filesystem::create_directories(files());
        auto options = standin_options(Environment::current().set("WYND_STANDIN_FILES", files().string()));
        options.stderr_file = dir_ / "stderr.log";
        process_.emplace(std::move(options));
        auto line = process_->read_line();
        if (!line) throw std::runtime_error("the stand-in printed no ready line");
        auto ready = nlohmann::ordered_json::parse(*line);
        url = ready.value("url", "");
        token = ready.value("token", "");
    }

    RuntimeConnection connection() const { return {url, token}; }
    std::filesystem::path files() const { return dir_ / "files"; }

    // Writes a file into a scope's working folder (a sparse file of `size`
    // bytes when `content` is empty and size is given).
    std::filesystem::path put(const std::string& scope, const std::string& id, const std::string& path,
                              const std::string& content, std::optional<std::uintmax_t> size = std::nullopt) {
        auto target = files() / scope / id / path;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << content;
        if (size) std::filesystem::resize_file(target, *size);
        return target;
    }

    HttpResponse call(const std::string& method, const std::string& path, const std::string& body = "") const {
        HttpRequest request;
        request.method = method;
        request.url = url + path;
        request.headers = {"Authorization: Bearer " + token, "Content-Type: application/json"};
        request.body = body;
        return http_request(request);
    }
    nlohmann::ordered_json json(const std::string& method, const std::string& path, const std::string& body = "") const {
        return nlohmann::ordered_json::parse(call(method, path, body).body);
    }

    // The stand-in's process, to end it in the middle of a request.
    pid_t pid() const { return process_->pid(); }
    // Writes one protocol line to the stand-in's input.
    bool send_line(const std::string& line) { return process_->write(line + "\n"); }

    std::string url;
    std::string token;

private:
    TempDir dir_{"wynd-proxy"};
    std::optional<ChildProcess> process_;
};

// A port on loopback that nothing listens on.
int closed_port();

// The page's end of a fetch channel. By default the page takes every chunk at
// once; with `hold` the chunks wait until `take_all`.
class RecordingSink final : public runtime_proxy::FetchSink {
public:
    using Message = std::variant<nlohmann::ordered_json, std::string>;

    explicit RecordingSink(bool hold = false) : hold_(hold) {}

    Status send_json(const nlohmann::ordered_json& message) override;
    Status send_bytes(std::string_view chunk) override;
    std::uint64_t pending_bytes() const override;
    void when_below(std::uint64_t limit, std::function<void()> wake) override;

    // The page takes every waiting chunk.
    void take_all();
    // Makes every later send fail, as a page that went away.
    void close();

    // Waits until an `end` or `error` message arrived (at most `seconds`).
    bool wait_finished(int seconds = 10);
    // Waits until `n` bytes of chunks arrived.
    bool wait_bytes(std::uint64_t n, int seconds = 10);
    std::vector<Message> messages() const;
    std::vector<nlohmann::ordered_json> json_messages() const;
    std::string body() const;
    std::uint64_t chunk_count() const;
    std::uint64_t max_pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_;
    bool closed_ = false;
    bool finished_ = false;
    std::vector<Message> messages_;
    std::uint64_t received_ = 0;
    std::uint64_t pending_ = 0;
    std::uint64_t max_pending_ = 0;
    std::uint64_t chunks_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakers_;
};

}  // namespace wynd::testing
