#include "exchange/native_attachments/clipboard.hpp"

#include "base/ascii.hpp"
#include "exchange/native_attachments/pictures.hpp"
#include "shell/app.hpp"

namespace wynd::native_attachments {

Json DragKinds::to_json() const { return Json{{"files", files}, {"text", text}}; }

DragKinds drag_kinds(const std::vector<std::string>& paths, const platform::PasteboardContents& pasteboard) {
    auto probe = clipboard::drag_kinds(pasteboard);
    DragKinds kinds;
    kinds.text = probe.text;
    if (!probe.picture || !paths.empty() || !probe.files.empty()) {
        for (const auto& path : paths.empty() ? probe.files : paths) kinds.files.push_back(mime_for(path));
    } else {
        kinds.files.push_back(*probe.picture == clipboard::ImageFormat::jpeg ? "image/jpeg" : "image/png");
    }
    return kinds;
}

}  // namespace wynd::native_attachments

namespace wynd::native_attachments::clipboard {
namespace types = platform::pasteboard_type;

namespace {

constexpr std::string_view kPicturePreference[] = {types::PNG, types::JPEG, types::TIFF, types::BMP, types::GIF};

std::vector<std::string> files_in(const platform::PasteboardContents& pasteboard) {
    std::vector<std::string> files;
    for (const auto& item : pasteboard.items) {
        if (auto path = files_of(item)) files.push_back(std::move(*path));
    }
    return files;
}

}  // namespace

std::optional<std::string> file_url_path(std::string_view url) {
    constexpr std::string_view scheme = "file:";
    if (url.size() < scheme.size() || base::ascii_lower(url.substr(0, scheme.size())) != scheme) return std::nullopt;
    url.remove_prefix(scheme.size());
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        auto slash = url.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        auto host = url.substr(0, slash);
        if (!host.empty() && base::ascii_lower(host) != "localhost") return std::nullopt;
        url.remove_prefix(slash);
    }
    if (!url.starts_with('/')) return std::nullopt;
    url = url.substr(0, url.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            int hi = base::hex_value(url[i + 1]);
            int lo = base::hex_value(url[i + 2]);
            if (hi >= 0 && lo >= 0) {
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        path += url[i];
    }
    return path;
}

std::optional<std::string> files_of(const platform::PasteboardItem& item) {
    const auto* url = item.find(types::FILE_URL);
    if (url == nullptr) return std::nullopt;
    return file_url_path(*url);
}

PictureType image_type(const platform::PasteboardContents& pasteboard) {
    for (auto type : kPicturePreference) {
        if (!pasteboard.has(type)) continue;
        PictureKind kind = type == types::PNG ? PictureKind::png
                           : type == types::JPEG ? PictureKind::jpeg
                                                 : PictureKind::other;
        return {kind, std::string(type)};
    }
    return {};
}

std::optional<std::string> png_from(std::string_view data, std::string_view type) {
    std::optional<pictures::Rgba> decoded;
    if (type == types::TIFF) decoded = pictures::decode_tiff(data, PIXEL_CEILING);
    else if (type == types::BMP || type == types::GIF) decoded = pictures::decode_bmp_gif(data, PIXEL_CEILING);
    else if (type == types::JPEG) decoded = pictures::decode_jpeg(data, PIXEL_CEILING);
    if (!decoded) return std::nullopt;
    return pictures::encode_png(*decoded);
}

Clipboard read_pasteboard(const platform::PasteboardContents& pasteboard) {
    Clipboard snapshot;
    if (const auto* text = pasteboard.first(types::TEXT)) snapshot.text = *text;
    if (const auto* html = pasteboard.first(types::HTML)) snapshot.html = *html;
    snapshot.files = files_in(pasteboard);
    if (!snapshot.files.empty()) return snapshot;
    auto picture = image_type(pasteboard);
    if (picture.kind == PictureKind::none) return snapshot;
    const auto* data = pasteboard.first(picture.type);
    if (data == nullptr || data->empty()) return snapshot;
    if (picture.kind == PictureKind::png) snapshot.image = Image{*data, ImageFormat::png};
    else if (picture.kind == PictureKind::jpeg) snapshot.image = Image{*data, ImageFormat::jpeg};
    else if (auto png = png_from(*data, picture.type)) snapshot.image = Image{std::move(*png), ImageFormat::png};
    return snapshot;
}

Result<Clipboard> pasteboard(const shell::AppHandle& app) {
    auto contents = app.facilities().pasteboard.read_general();
    if (!contents) return std::unexpected(contents.error());
    return read_pasteboard(*contents);
}

DragProbe drag_kinds(const platform::PasteboardContents& pasteboard) {
    DragProbe probe;
    probe.files = files_in(pasteboard);
    auto picture = image_type(pasteboard);
    if (picture.kind == PictureKind::jpeg) probe.picture = ImageFormat::jpeg;
    else if (picture.kind != PictureKind::none) probe.picture = ImageFormat::png;
    probe.text = pasteboard.has(types::TEXT) || pasteboard.has(types::HTML);
    return probe;
}

}  // namespace wynd::native_attachments::clipboard
