#include "exchange/native_attachments/upload.hpp"

#include "runtime/runtime_proxy/host_post.hpp"
#include "shell/app.hpp"

namespace wynd::native_attachments {

Result<Multipart> multipart(std::vector<Upload> items) {
    auto made = token();
    if (!made) return base::fail(std::string(UNAVAILABLE));
    const std::string boundary = "wynd-" + *made;
    std::size_t reserve = 64;
    for (const auto& item : items) reserve += item.bytes.size() + 256;
    std::string body;
    body.reserve(reserve);
    for (auto& item : items) {
        body += "--";
        body += boundary;
        body += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
        for (char c : item.name) body += c == '"' ? '\'' : c;
        body += "\"\r\nContent-Type: ";
        body += item.type;
        body += "\r\n\r\n";
        body += item.bytes;
        std::string().swap(item.bytes);
        body += "\r\n";
    }
    body += "--";
    body += boundary;
    body += "--\r\n";
    return Multipart{"multipart/form-data; boundary=" + boundary, std::move(body)};
}

void merge(const Json& answer, Json& files, Json& errors) {
    if (!answer.is_object()) return;
    if (auto found = answer.find("files"); found != answer.end() && found->is_array()) {
        for (const auto& element : *found) files.push_back(element);
    }
    if (auto found = answer.find("errors"); found != answer.end() && found->is_array()) {
        for (const auto& element : *found) errors.push_back(element);
    }
}

bool valid_conversation(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

std::expected<Json, AttachFailure> attach(const shell::AppHandle& app, const std::string& window,
                                          const std::string& conversation,
                                          const std::vector<std::string>& references) {
    if (!valid_conversation(conversation)) return std::unexpected(AttachFailure::failed(std::string(BAD_CONVERSATION)));
    auto& registry = app.state<References>();
    const TimePoint now = base::default_clock().now();
    Json paths = Json::array();
    std::vector<Upload> data;
    Json refused = Json::array();
    for (const auto& reference : references) {
        auto taken = registry.take(window, reference, now);
        if (!taken) {
            refused.push_back(AttachFailure{"unavailable", std::string(NO_LONGER_AVAILABLE)}.record());
        } else if (auto* file = std::get_if<FileSource>(&*taken)) {
            if (auto path = readable(file->path)) paths.push_back(std::move(*path));
            else refused.push_back(path.error().record());
        } else {
            auto& pasted = std::get<PastedData>(*taken);
            data.push_back(Upload{std::move(pasted.name), std::move(pasted.type), std::move(pasted.bytes)});
        }
    }
    const std::string route = "/v1/conversations/" + conversation + "/attachments";
    Json files = Json::array();
    Json errors = Json::array();
    if (!paths.empty()) {
        auto answer = runtime_proxy::host_post(app, route, Json{{"paths", std::move(paths)}}.dump(),
                                               "application/json", std::nullopt);
        if (!answer) return std::unexpected(AttachFailure::failed(answer.error()));
        merge(*answer, files, errors);
    }
    if (!data.empty()) {
        auto body = multipart(std::move(data));
        if (!body) return std::unexpected(AttachFailure::failed(body.error()));
        auto answer = runtime_proxy::host_post(app, route + "/data", std::move(body->body),
                                               std::move(body->content_type), std::nullopt);
        if (!answer) return std::unexpected(AttachFailure::failed(answer.error()));
        merge(*answer, files, errors);
    }
    return Json{{"errors", std::move(errors)}, {"files", std::move(files)}, {"refused", std::move(refused)}};
}

}  // namespace wynd::native_attachments
