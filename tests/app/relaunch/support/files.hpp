#pragma once
// Small files for the relaunch tests: executable shell scripts, fake bundles
// and whole-file reads.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wynd::testing {

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An executable /bin/sh script at `path` with `body` after the #! line.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// `bundle`/Contents/Info.plist with CFBundleExecutable set to `executable`
// (a raw plist value, so tests can give a non-string), or without the key.
inline void write_info_plist(const std::filesystem::path& bundle, const std::string* executable_value) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>com.wynd.relaunch-test</string>\n";
    if (executable_value) body += "\t<key>CFBundleExecutable</key>\n\t" + *executable_value + "\n";
    body += "</dict>\n</plist>\n";
    write_file(bundle / "Contents" / "Info.plist", body);
}

inline void write_info_plist_naming(const std::filesystem::path& bundle, const std::string& name) {
    const std::string value = "<string>" + name + "</string>";
    write_info_plist(bundle, &value);
}

}  // namespace wynd::testing
