// The production content security policy in a real engine: headless Chromium
// loads a page served with it from a loopback HTTP server in this test. The
// page probes what the policy must stop (eval, a fetch to http://localhost, a
// frame, an inline script without its hash) and a control the policy admits
// (a fetch to http://127.0.0.1:<port>), then posts its findings back. The
// server's own log shows which requests really left the page.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <sodium.h>

#include "common/temp_dir.hpp"
#include "context/csp.hpp"

namespace wynd::context {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view HASHED_INLINE = "window.__hashed = true;";
constexpr std::string_view UNHASHED_INLINE = "window.__unhashed = true;";

// A Content-Security-Policy source for an inline script: 'sha256-<base64>'.
std::string script_hash(std::string_view script) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    std::string b64(sodium_base64_encoded_len(sizeof digest, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.find('\0'));
    return "'sha256-" + b64 + "'";
}

// The probe runs after parsing (defer) and reports with a same-origin POST.
constexpr std::string_view PROBE = R"js(
const out = {hashed: !!window.__hashed, unhashed: !!window.__unhashed, violations: []};
document.addEventListener('securitypolicyviolation', e => out.violations.push(e.effectiveDirective));
try { out.eval = String(eval('1 + 1')); } catch (e) { out.eval = 'blocked:' + e.name; }
const port = location.port;
const fetched = url => fetch(url).then(r => r.text(), () => 'blocked');
const wasm = WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(() => 'compiled', e => 'blocked:' + e.name);
const frame = document.createElement('iframe');
frame.src = '/frame.html';
const framed = new Promise(resolve => {
  frame.onload = () => {
    let text = 'no-access';
    try { text = frame.contentDocument && frame.contentDocument.body ? frame.contentDocument.body.textContent : 'empty'; } catch (e) {}
    resolve(text);
  };
  setTimeout(() => resolve('no-load'), 5000);
});
document.body.appendChild(frame);
Promise.all([fetched('http://localhost:' + port + '/denied'), fetched('http://127.0.0.1:' + port + '/allowed'), framed, wasm])
  .then(([localhost, loopback, frameText, wasmResult]) => {
    Object.assign(out, {localhost, loopback, frame: frameText, wasm: wasmResult});
    setTimeout(() => fetch('/result', {method: 'POST', body: JSON.stringify(out)}), 200);
  });
)js";

// A small HTTP/1.1 server on 127.0.0.1 with one thread per connection. It
// serves the page (with the policy under test), the probe and plain texts,
// records every request path, and keeps the posted result.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string policy) : policy_(std::move(policy)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& worker : workers_) worker.join();
    }

    int port() const { return port_; }

    std::optional<nlohmann::ordered_json> wait_for_result(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return result_.has_value(); });
        return result_;
    }

    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void accept_loop() {
        for (;;) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(int client) {
        timeval timeout{5, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string request;
        char buffer[8192];
        std::size_t header_end = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
            if (header_end == std::string::npos && (header_end = request.find("\r\n\r\n")) != std::string::npos) {
                const auto at = request.find("Content-Length: ");
                const std::size_t body = at != std::string::npos && at < header_end
                                             ? std::strtoul(request.c_str() + at + 16, nullptr, 10)
                                             : 0;
                wanted = header_end + 4 + body;
            }
            if (header_end != std::string::npos && request.size() >= wanted) break;
        }
        if (header_end == std::string::npos) {
            close(client);
            return;
        }
        const auto first_space = request.find(' ');
        const std::string method = request.substr(0, first_space);
        const std::string path = request.substr(first_space + 1, request.find(' ', first_space + 1) - first_space - 1);
        {
            std::lock_guard lock(mutex_);
            paths_.push_back(path);
            if (method == "POST" && path == "/result") {
                result_ = nlohmann::ordered_json::parse(request.substr(header_end + 4), nullptr, false);
                cv_.notify_all();
            }
        }
        std::string type = "text/plain";
        std::string body = "ok:" + path;
        if (path == "/") {
            type = "text/html";
            body = "<!doctype html><html><head><script>" + std::string(HASHED_INLINE) + "</script><script>" +
                   std::string(UNHASHED_INLINE) +
                   "</script><script src=\"/probe.js\" defer></script></head><body><p>probe</p></body></html>";
        } else if (path == "/probe.js") {
            type = "text/javascript";
            body = std::string(PROBE);
        }
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                     "\r\nContent-Security-Policy: " + policy_ +
                                     "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
        send(client, response.data(), response.size(), MSG_NOSIGNAL);
        close(client);
    }

    std::string policy_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::thread> workers_;
    std::vector<std::string> paths_;
    std::optional<nlohmann::ordered_json> result_;
};

// Headless Chromium on `url` with a throw-away profile; stopped (by its pid)
// when this goes away.
class Chromium {
public:
    explicit Chromium(const std::string& url) {
        const std::string profile_flag = "--user-data-dir=" + profile_.path().string();
        // Its temporary files (the singleton socket's folder, which a stopped
        // browser leaves) go inside the profile, removed with it.
        fs::create_directory(profile_ / "tmp");
        std::vector<std::string> environment = {"TMPDIR=" + (profile_ / "tmp").string()};
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("TMPDIR=")) environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                         "--no-first-run", "--disable-background-networking",
                                         "--disable-component-update", "--disable-sync", profile_flag, url};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execvpe("chromium", argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Chromium() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);  // its own process group: the browser and its helpers
            int status = 0;
            for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        // profile_ is removed after this, once the browser has stopped.
    }

private:
    pid_t pid_ = -1;
    testing::TempDir profile_{"wynd-chromium"};
};

bool contains(const std::vector<std::string>& values, std::string_view value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

nlohmann::ordered_json probe(const std::string& policy, std::vector<std::string>& paths) {
    LoopbackServer server(policy);
    std::optional<nlohmann::ordered_json> result;
    {
        Chromium browser("http://127.0.0.1:" + std::to_string(server.port()) + "/");
        result = server.wait_for_result(std::chrono::seconds(90));
    }
    paths = server.paths();
    EXPECT_TRUE(result.has_value() && result->is_object()) << "the page never reported";
    return result.value_or(nlohmann::ordered_json::object());
}

TEST(ProductionPolicyInChromium, StopsEvalLocalhostFetchFramesAndUnhashedScripts) {
    const std::string hash = script_hash(HASHED_INLINE);
    const std::array<std::string_view, 1> page_hashes = {hash};
    std::vector<std::string> paths;
    const auto out = probe(policy_with_script_hashes(production_policy(), page_hashes), paths);
    EXPECT_EQ(out.value("hashed", false), true) << out.dump();
    EXPECT_EQ(out.value("unhashed", true), false) << out.dump();
    EXPECT_EQ(out.value("eval", ""), "blocked:EvalError") << out.dump();
    EXPECT_EQ(out.value("localhost", ""), "blocked") << out.dump();
    EXPECT_EQ(out.value("loopback", ""), "ok:/allowed") << out.dump();
    EXPECT_EQ(out.value("wasm", ""), "compiled") << out.dump();
    EXPECT_NE(out.value("frame", ""), "ok:/frame.html") << out.dump();
    const auto violations = out.value("violations", std::vector<std::string>{});
    EXPECT_TRUE(contains(violations, "frame-src")) << out.dump();
    EXPECT_TRUE(contains(violations, "connect-src")) << out.dump();
    // Nothing the policy refused reached the server; the control did.
    EXPECT_FALSE(contains(paths, "/denied"));
    EXPECT_FALSE(contains(paths, "/frame.html"));
    EXPECT_TRUE(contains(paths, "/allowed"));
}

TEST(DevelopmentPolicyInChromium, AllowsEvalAndInlineScripts) {
    std::vector<std::string> paths;
    const auto out = probe(development_policy(), paths);
    EXPECT_EQ(out.value("eval", ""), "2") << out.dump();
    EXPECT_EQ(out.value("unhashed", false), true) << out.dump();
    EXPECT_EQ(out.value("localhost", ""), "blocked") << out.dump();
    EXPECT_FALSE(contains(paths, "/frame.html"));
}

}  // namespace
}  // namespace wynd::context
