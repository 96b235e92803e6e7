// The whole desktop on a display: the runtime stand-in sees another client's
// window in a geometry line and asks for its picture; the desktop runs the
// bundle's capture tool on it, and the native-result line the stand-in
// receives carries a JPEG of the fitted size in the window's colour.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "common/child_process.hpp"
#include "common/display.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The outcome of the native-result line answering "picture", once recorded.
std::optional<Json> picture_outcome(const fs::path& record) {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (line.find(R"("native-result")") == std::string::npos) continue;
        auto value = Json::parse(line, nullptr, false);
        if (!value.is_discarded() && value.value("id", "") == "picture") return value["outcome"];
    }
    return std::nullopt;
}

// What Pillow reads from the JPEG at `path`: {"format","size","mean"}.
Json pillow_facts(const fs::path& path) {
    const std::string command =
        "/usr/bin/python3 -c 'import json,sys\n"
        "from PIL import Image, ImageStat\n"
        "i = Image.open(sys.argv[1]); i.load()\n"
        "print(json.dumps({\"format\": i.format, \"size\": list(i.size),"
        " \"mean\": ImageStat.Stat(i.convert(\"RGB\")).mean}))' " +
        path.string();
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return Json::parse(out, nullptr, false);
}

TEST(GtkWindowPictureProcess, TheRuntimeGetsAJpegOfAnotherClientsWindow) {
    WYND_SKIP_WITHOUT_DISPLAY();
    ChildProcess helper(ChildProcess::Options{.argv = {WYND_X11_WINDOWS}});
    for (const std::string command : {"new pictured 40 60 320 200", "colour pictured 20c040"}) {
        ASSERT_TRUE(helper.write(command + "\n"));
        auto answer = helper.read_line();
        ASSERT_TRUE(answer && answer->starts_with("ok ")) << command;
    }

    TempDir dir("wynd-gtk-picture");
    const fs::path record = dir.path() / "received.log";
    Environment env = isolated_environment(dir.path());
    env.unset("WYND_PLATFORM")
        .unset("WAYLAND_DISPLAY")
        .set("TMPDIR", dir.path().string())
        .set("WYND_STANDIN_RECORD", record.string())
        .set("WYND_STANDIN_SCENARIO", "picture-window")
        .set("WYND_STANDIN_PICTURE_PID", std::to_string(helper.pid()))
        .set("WYND_STANDIN_PICTURE_MAX_SIDE", "160");
    ChildProcess desktop(desktop_options(dir.path(), env, dir.path() / "desktop.log"));

    std::optional<Json> outcome;
    for (auto deadline = std::chrono::steady_clock::now() + patience;
         !(outcome = picture_outcome(record)) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(outcome) << read_file(dir.path() / "desktop.log");
    ASSERT_TRUE(outcome->contains("Ok")) << outcome->dump();
    const Json& ok = (*outcome)["Ok"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : ok.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "width", "height"}));
    EXPECT_EQ(ok["width"], 160);
    EXPECT_EQ(ok["height"], 100);

    auto jpeg = base::base64_decode(ok["data"].get<std::string>());
    ASSERT_TRUE(jpeg) << "standard Base64";
    std::ofstream(dir.path() / "picture.jpg", std::ios::binary) << *jpeg;
    const Json facts = pillow_facts(dir.path() / "picture.jpg");
    ASSERT_TRUE(facts.is_object()) << "Pillow could not read the picture";
    EXPECT_EQ(facts["format"], "JPEG");
    EXPECT_EQ(facts["size"], Json::array({160, 100}));
    const int colour[] = {0x20, 0xc0, 0x40};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(facts["mean"][c].get<double>(), colour[c], 4.0) << "the window's colour, channel " << c;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("wynd-capture-")) << "a run left its folder";
}

}  // namespace
}  // namespace wynd::testing
