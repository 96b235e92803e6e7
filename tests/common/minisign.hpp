#pragma once
// A minisign key pair made by the real `minisign` tool in a temporary folder
// (never committed: the build's own key has no secret anywhere), and
// signatures made with it: what tests need to check our verifier against the
// tool and to sign update policies at test time.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "common/temp_dir.hpp"

namespace wynd::testing {

inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs `minisign` with `args` (no shell, no terminal, output discarded);
// its exit status, or -1 when it did not exit normally.
inline int run_minisign(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        static std::string name = "minisign";
        argv.push_back(name.data());
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        (void)std::freopen("/dev/null", "w", stdout);
        (void)std::freopen("/dev/null", "w", stderr);
        (void)std::freopen("/dev/null", "r", stdin);
        ::execvp("minisign", argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MinisignPair {
public:
    MinisignPair() : dir_("wynd-minisign") {
        if (run_minisign({"-G", "-W", "-p", public_path().string(), "-s", secret_path().string()}) != 0)
            throw std::runtime_error("minisign -G failed");
    }

    std::filesystem::path public_path() const { return dir_ / "key.pub"; }
    std::filesystem::path secret_path() const { return dir_ / "key.sec"; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    // The public-key file's text.
    std::string public_file() const { return read_whole_file(public_path()); }
    // The form the updater settings carry: Base64 of the public-key file.
    std::string settings_key() const { return base::base64_encode(public_file()); }

    // A signature file's text over `message`: prehashed ("ED") unless
    // `legacy` ("Ed", `-l`); `trusted` is the trusted comment when given.
    std::string sign(std::string_view message, bool legacy = false, const std::string& trusted = "") const {
        const auto file = dir_ / ("message-" + std::to_string(counter_++));
        write_whole_file(file, message);
        std::vector<std::string> args{"-S", "-s", secret_path().string(), "-m", file.string()};
        if (legacy) args.push_back("-l");
        if (!trusted.empty()) {
            args.push_back("-t");
            args.push_back(trusted);
        }
        if (run_minisign(args) != 0) throw std::runtime_error("minisign -S failed");
        return read_whole_file(file.string() + ".minisig");
    }

    // An update-policy envelope: `policy` signed as it is.
    std::string envelope(std::string_view policy, bool legacy = false) const {
        nlohmann::ordered_json out;
        out["envelopeVersion"] = 1;
        out["payload"] = base::base64_encode(policy);
        out["signature"] = base::base64_encode(sign(policy, legacy));
        return out.dump();
    }

private:
    TempDir dir_;
    mutable int counter_ = 0;
};

}  // namespace wynd::testing
