// wynd_embed_assets: writes the C++ source of the embedded asset table.
//
//   wynd_embed_assets <web folder> <output .cpp> <file>...
//
// Each file (which must lie under the web folder) becomes one entry whose path
// is its location relative to the folder, with a leading slash. The content is
// compressed with brotli at quality 11. HTML pages also get the
// content-security source ('sha256-<base64>') of each inline script. The output
// is written to a temporary file and renamed, so an interrupted run leaves no
// half-written source behind.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

// Pages whose common inline scripts form the shared hash list.
const char* const kPages[] = {"/index.html", "/window.html", "/overlay.html", "/recovery.html",
                              "/blank.html"};

struct Entry {
    std::string path;
    std::string mime;
    std::string compressed;
    std::size_t size = 0;
    std::vector<std::string> hashes;
};

[[noreturn]] void die(const std::string& message) {
    std::cerr << "wynd_embed_assets: " << message << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) die("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string mime_type(const fs::path& p) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"},        {".htm", "text/html"},
        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},         {".webp", "image/webp"},
        {".ico", "image/x-icon"},      {".woff", "font/woff"},
        {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
        {".otf", "font/otf"},          {".wasm", "application/wasm"},
        {".txt", "text/plain"},        {".map", "application/json"},
        {".mp4", "video/mp4"},         {".webm", "video/webm"},
    };
    auto it = types.find(lower(p.extension().string()));
    return it == types.end() ? "application/octet-stream" : it->second;
}

bool is_text(const std::string& mime) {
    return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

std::string compress(const std::string& data, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    if (out.empty()) out.resize(16);  // the bound is 0 only on overflow
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        die("brotli failed");
    }
    out.resize(size);
    return out;
}

std::string csp_hash(const std::string& script) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Whether a tag's attribute text (lower case, between the tag name and '>')
// names the attribute `name`.
bool has_attribute(const std::string& attrs, const std::string& name) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && (space(attrs[i]) || attrs[i] == '/')) ++i;
        std::size_t start = i;
        while (i < attrs.size() && !space(attrs[i]) && attrs[i] != '=' && attrs[i] != '/') ++i;
        if (attrs.compare(start, i - start, name) == 0 && i > start) return true;
        while (i < attrs.size() && space(attrs[i])) ++i;
        if (i < attrs.size() && attrs[i] == '=') {
            ++i;
            while (i < attrs.size() && space(attrs[i])) ++i;
            if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
                char quote = attrs[i++];
                while (i < attrs.size() && attrs[i] != quote) ++i;
                ++i;
            } else {
                while (i < attrs.size() && !space(attrs[i])) ++i;
            }
        }
    }
    return false;
}

// The bodies of the page's inline scripts (<script> elements without a src
// attribute), in document order. A small scanner is enough: the pages are our
// own, and a script body ends at the first "</script" as in HTML.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    const std::string low = lower(html);
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        std::size_t after = pos + 7;
        if (after < low.size() && !std::isspace(static_cast<unsigned char>(low[after])) &&
            low[after] != '>' && low[after] != '/') {
            pos = after;
            continue;
        }
        std::size_t tag_end = low.find('>', after);
        if (tag_end == std::string::npos) break;
        std::string attrs = low.substr(after, tag_end - after);
        std::size_t close = low.find("</script", tag_end + 1);
        if (close == std::string::npos) die("unterminated <script> element");
        const bool external = has_attribute(attrs, "src");
        if (!external) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close + 8;
    }
    return scripts;
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Bytes as a string literal of \x escapes, split into lines.
void write_bytes(std::ostream& out, const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    out << "    \"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 40 == 0) out << "\"\n    \"";
        auto b = static_cast<unsigned char>(bytes[i]);
        out << "\\x" << hex[b >> 4] << hex[b & 15];
    }
    out << "\"";
}

std::string generate(const std::vector<Entry>& entries, const std::vector<std::string>& shared) {
    std::ostringstream out;
    out << "// Generated by wynd_embed_assets from web/. Do not edit.\n"
        << "#include \"context/assets/table.hpp\"\n\n"
        << "namespace wynd::assets::generated {\nnamespace {\n\n"
        << "using namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out << "// " << e.path << "\nconstexpr std::string_view data_" << i << " = std::string_view(\n";
        write_bytes(out, e.compressed);
        out << ", " << e.compressed.size() << ");\n";
        if (!e.hashes.empty()) {
            out << "constexpr std::string_view hashes_" << i << "[] = {";
            for (const auto& h : e.hashes) out << cpp_string(h) << "sv, ";
            out << "};\n";
        }
        out << "\n";
    }
    out << "const Asset entries[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out << "    {" << cpp_string(e.path) << "sv, " << cpp_string(e.mime) << "sv, data_" << i
            << ", " << e.size << ", "
            << (e.hashes.empty() ? std::string("{}") : "hashes_" + std::to_string(i)) << "},\n";
    }
    out << "};\n\n";
    if (!shared.empty()) {
        out << "constexpr std::string_view shared_hashes[] = {";
        for (const auto& h : shared) out << cpp_string(h) << "sv, ";
        out << "};\n\n";
    }
    out << "}  // namespace\n\n"
        << "std::span<const Asset> table() { return entries; }\n"
        << "std::span<const std::string_view> shared_script_hashes() { return "
        << (shared.empty() ? "{}" : "shared_hashes") << "; }\n\n"
        << "}  // namespace wynd::assets::generated\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) die("usage: wynd_embed_assets <web folder> <output .cpp> <file>...");
    const fs::path root = fs::weakly_canonical(argv[1]);
    const fs::path output = argv[2];

    std::vector<Entry> entries;
    std::set<std::string> seen;
    for (int i = 3; i < argc; ++i) {
        const fs::path file = fs::weakly_canonical(argv[i]);
        const fs::path rel = file.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") die(file.string() + " is not under " + root.string());
        Entry e;
        e.path = "/" + rel.generic_string();
        if (!seen.insert(e.path).second) continue;
        const std::string content = read_file(file);
        e.mime = mime_type(file);
        e.size = content.size();
        e.compressed = compress(content, is_text(e.mime));
        if (e.mime == "text/html") {
            for (const auto& script : inline_scripts(content)) e.hashes.push_back(csp_hash(script));
        }
        entries.push_back(std::move(e));
    }
    std::ranges::sort(entries, {}, &Entry::path);

    // Sources every page carries: the first page's hashes found in all others
    // (none unless all five pages are there).
    std::vector<std::string> shared;
    std::vector<const Entry*> pages;
    for (const char* page : kPages) {
        auto it = std::ranges::find(entries, std::string(page), &Entry::path);
        if (it != entries.end()) pages.push_back(&*it);
    }
    if (pages.size() == std::size(kPages)) {
        for (const auto& h : pages.front()->hashes) {
            bool everywhere = std::ranges::all_of(
                pages, [&](const Entry* p) { return std::ranges::count(p->hashes, h) > 0; });
            if (everywhere && std::ranges::count(shared, h) == 0) shared.push_back(h);
        }
    }

    const std::string text = generate(entries, shared);
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    const fs::path tmp = output.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) die("cannot write " + tmp.string());
    }
    fs::rename(tmp, output, ec);
    if (ec) die("cannot write " + output.string() + ": " + ec.message());
    return 0;
}
