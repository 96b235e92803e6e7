// A stand-in for the desktop's tools in tests: appends its arguments as one
// JSON line (argv[1..]) to the file named by WYND_RECORD_TOOL_LOG, then
// sleeps WYND_RECORD_TOOL_SLEEP_MS milliseconds and exits with
// WYND_RECORD_TOOL_EXIT (default 0).

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    if (const char* log = std::getenv("WYND_RECORD_TOOL_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << args.dump() << "\n";
    }
    if (const char* sleep = std::getenv("WYND_RECORD_TOOL_SLEEP_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
    const char* code = std::getenv("WYND_RECORD_TOOL_EXIT");
    return code ? std::atoi(code) : 0;
}
