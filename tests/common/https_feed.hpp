#pragma once
// A real HTTPS server on loopback for update-feed tests and remote pages. A throw-away
// certificate authority and a server certificate for "localhost" and
// 127.0.0.1 are made with the openssl tool in the test's temporary folder;
// the updater trusts that authority only through Environment::ca_file.
// The server (tests/common/https_feed_server.py) serves files the test
// writes, answers a status the test sets, and logs every request path.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.hpp"
#include "common/temp_dir.hpp"

namespace wynd::testing {

class HttpsFeed {
public:
    HttpsFeed() : dir_("wynd-feed") {
        const auto& d = dir_.path();
        std::filesystem::create_directories(d / "files");
        const std::string q = "'" + d.string() + "'";
        const std::string commands =
            "cd " + q + " && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj '/CN=Wynd Test Feed CA' -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
            "-out server.csr -subj '/CN=localhost' && "
            "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
            "extendedKeyUsage=serverAuth\\n' > server.ext && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile server.ext";
        if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("openssl could not make the test certificates");
        server_.emplace(ChildProcess::Options{
            {"/usr/bin/python3", std::string(WYND_SOURCE_DIR) + "/tests/common/https_feed_server.py", d.string(),
             (d / "server.pem").string(), (d / "server.key").string()}});
        auto port = server_->read_line(std::chrono::seconds(20));
        if (!port) throw std::runtime_error("the HTTPS feed server did not start");
        port_ = std::stoi(*port);
    }

    // The authority the server's certificate comes from.
    std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
    // The server's own certificate, as PEM text.
    std::string certificate_pem() const {
        std::ifstream in(dir_.path() / "server.pem");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int port() const { return port_; }
    // "https://localhost:<port><path>"
    std::string url(const std::string& path) const {
        return "https://localhost:" + std::to_string(port_) + path;
    }

    // Serves `body` at `path` with status 200 (unless a status is set); a
    // path ending in ".html" as an HTML page, `path` + "index.html" for a
    // request of `path` when it ends in "/".
    void serve(const std::string& path, const std::string& body) {
        write(file(path), body);
    }
    // Answers `path` with `status` (the served body, if any, stays).
    void set_status(const std::string& path, int status) { write(file(path) + ".status", std::to_string(status)); }
    void clear_status(const std::string& path) { std::filesystem::remove(file(path) + ".status"); }
    void set_location(const std::string& path, const std::string& location) {
        write(file(path) + ".location", location);
    }
    // Shapes the answer at `path` (see https_feed_server.py): a generated
    // body of a chosen size, its Content-Length text, chunked encoding, a
    // stall, a close mid-body.
    void shape(const std::string& path, const std::string& shape_json) { write(file(path) + ".shape", shape_json); }
    // Holds the answers at `path` back (a shaped one after its head) until
    // `release`.
    void hold(const std::string& path) {
        std::filesystem::remove(file(path) + ".go");
        write(file(path) + ".hold", "");
    }
    void release(const std::string& path) { write(file(path) + ".go", ""); }
    // Removes everything served at `path`: it answers 404.
    void remove(const std::string& path) {
        for (const char* suffix : {"", ".status", ".location", ".shape", ".hold", ".go"})
            std::filesystem::remove(file(path) + suffix);
    }
    // The request headers of every request so far, one JSON object each
    // ({"path", "headers"}), as text lines.
    std::vector<std::string> request_headers() const {
        std::vector<std::string> out;
        std::ifstream log(dir_.path() / "headers.log");
        for (std::string line; std::getline(log, line);) out.push_back(line);
        return out;
    }

    // Every request path so far, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::ifstream log(dir_.path() / "requests.log");
        for (std::string line; std::getline(log, line);) out.push_back(line);
        return out;
    }
    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& request : requests()) n += request == path;
        return n;
    }

private:
    std::string file(const std::string& path) const {
        auto target = dir_.path() / "files" / path.substr(path.find_first_not_of('/'));
        std::filesystem::create_directories(target.parent_path());
        return target.string();
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    TempDir dir_;
    std::optional<ChildProcess> server_;
    int port_ = 0;
};

}  // namespace wynd::testing
