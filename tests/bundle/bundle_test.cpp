// The build's Wynd.app: the files the application finds at run time, and the
// identity in Info.plist read back through libplist.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

const fs::path kBundle = WYND_BUNDLE_DIR;
const fs::path kSource = WYND_SOURCE_DIR;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool executable(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// The bundle identifier this build was configured with.
std::string configured_bundle_id() {
    std::ifstream cache(fs::path(WYND_BINARY_DIR) / "CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        if (line.starts_with("WYND_BUNDLE_ID:")) return line.substr(line.find('=') + 1);
    }
    return {};
}

class InfoPlist : public ::testing::Test {
protected:
    void SetUp() override {
        std::string xml = read_file(kBundle / "Contents/Info.plist");
        ASSERT_FALSE(xml.empty());
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root_);
        ASSERT_NE(root_, nullptr) << "Info.plist is not a readable property list";
        ASSERT_EQ(plist_get_node_type(root_), PLIST_DICT);
    }
    void TearDown() override {
        if (root_) plist_free(root_);
    }

    std::string string_value(const char* key) {
        plist_t node = plist_dict_get_item(root_, key);
        if (!node || plist_get_node_type(node) != PLIST_STRING) return "<missing>";
        char* value = nullptr;
        plist_get_string_val(node, &value);
        std::string out = value ? value : "";
        free(value);
        return out;
    }

    plist_t root_ = nullptr;
};

TEST_F(InfoPlist, CarriesTheApplicationsIdentity) {
    EXPECT_EQ(string_value("CFBundleExecutable"), "wynd-desktop");
    EXPECT_EQ(string_value("CFBundleShortVersionString"), "0.1.8");
    EXPECT_EQ(string_value("CFBundleName"), "Wynd");
    std::string id = configured_bundle_id();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(string_value("CFBundleIdentifier"), id);
}

TEST_F(InfoPlist, NamesAnExecutableThatExistsBesideIt) {
    EXPECT_TRUE(executable(kBundle / "Contents/MacOS" / string_value("CFBundleExecutable")));
}

TEST(Bundle, HasTheNodeLauncherBesideTheExecutable) {
    EXPECT_TRUE(executable(kBundle / "Contents/MacOS/wynd-desktop"));
    EXPECT_TRUE(executable(kBundle / "Contents/MacOS/wynd-node"));
}

TEST(Bundle, ResourcesHoldAnUpToDateCopyOfTheRuntimeFolder) {
    const fs::path source = kSource / "runtime";
    const fs::path copy = kBundle / "Contents/Resources/runtime";
    ASSERT_TRUE(fs::exists(copy / "host.mjs"));
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        auto rel = fs::relative(entry.path(), source);
        SCOPED_TRACE(rel.string());
        EXPECT_EQ(read_file(copy / rel), read_file(entry.path()));
    }
    // Nothing stale is left behind either.
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_TRUE(fs::exists(source / fs::relative(entry.path(), copy))) << entry.path();
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
