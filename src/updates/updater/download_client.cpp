#include "updates/updater/download_client.hpp"

#include <memory>

#include <wynd/build_settings.hpp>

#include "base/ascii.hpp"
#include "base/curl.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr int kMaxRedirects = 10;
constexpr long kPollMilliseconds = 50;
constexpr long kReceiveBuffer = 256 * 1024;
constexpr const char* kUserAgent = "Wynd-Updater/" WYND_VERSION;

// The library, once build_download_client has opened it: every client is
// built by it.
const base::Curl& lib() { return **base::curl(); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (base::ascii_lower(a[i]) != base::ascii_lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_header_text(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// One hop of a request: the answer's head as it comes in, and where the body
// goes.
struct Hop {
    CURL* easy = nullptr;
    const StreamHandler* handler = nullptr;
    ResponseHead head;
    bool head_done = false;
    bool redirect = false;  // the answer is a redirect: its body is dropped
    bool stopped = false;   // the handler ended the request
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // A new answer (after an interim one): start over.
        hop->head = {};
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            const auto code = line.substr(space + 1, 3);
            long status = 0;
            for (char c : code) status = status * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
            hop->head.status = status;
        }
        return bytes;
    }
    const auto text = trim_header_text(line);
    if (!text.empty()) {
        const auto colon = text.find(':');
        if (colon != std::string_view::npos)
            hop->head.headers.emplace_back(std::string(trim_header_text(text.substr(0, colon))), std::string(trim_header_text(text.substr(colon + 1))));
        return bytes;
    }
    // The blank line: the head is complete.
    const long status = hop->head.status;
    if (status >= 100 && status < 200) return bytes;
    if (status >= 300 && status < 400 && header_value(hop->head.headers, "Location")) {
        hop->redirect = true;
        return bytes;
    }
    curl_off_t length = -1;
    lib().easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) hop->head.content_length = static_cast<std::uint64_t>(length);
    hop->head_done = true;
    if (hop->handler->head && !hop->handler->head(hop->head)) {
        hop->stopped = true;
        return 0;
    }
    return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t bytes = size * count;
    if (hop->redirect || !hop->handler->chunk) return bytes;
    if (!hop->handler->chunk({reinterpret_cast<const std::uint8_t*>(data), bytes})) {
        hop->stopped = true;
        return 0;
    }
    return bytes;
}

struct SlistFree {
    void operator()(curl_slist* list) const { lib().slist_free_all(list); }
};

}  // namespace

bool allowed_download_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (base::ascii_lower(url[i]) != scheme[i]) return false;
    }
    return true;
}

std::optional<std::string> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

Result<DownloadClient> build_download_client(const Environment& environment,
                                             std::optional<std::chrono::milliseconds> request_timeout, bool no_proxy,
                                             std::optional<std::string> proxy, RedirectCheck redirect_check) {
    if (!base::curl()) return base::fail("The updater's HTTPS client could not start.");
    DownloadClient client;
    client.request_timeout_ = request_timeout.value_or(std::chrono::seconds(600));
    client.no_proxy_ = no_proxy;
    client.proxy_ = std::move(proxy);
    client.redirect_check_ = std::move(redirect_check);
    client.ca_file_ = environment.ca_file;
    return client;
}

Result<StreamEnd> DownloadClient::stream(std::string_view first_url, const HeaderList& headers,
                                         const StreamHandler& handler) const {
    std::unique_ptr<CURL, decltype(lib().easy_cleanup)> easy(lib().easy_init(), lib().easy_cleanup);
    std::unique_ptr<CURLM, decltype(lib().multi_cleanup)> multi(lib().multi_init(), lib().multi_cleanup);
    if (!easy || !multi) return base::fail("The updater's HTTPS client could not start.");
    std::unique_ptr<curl_slist, SlistFree> header_lines;
    for (const auto& [name, value] : headers) {
        const std::string line = name + ": " + value;
        curl_slist* appended = lib().slist_append(header_lines.get(), line.c_str());
        if (!appended) return base::fail("The updater's HTTPS client could not start.");
        (void)header_lines.release();
        header_lines.reset(appended);
    }
    std::string url(first_url);
    for (int hop_number = 0;; ++hop_number) {
        Hop hop;
        hop.easy = easy.get();
        hop.handler = &handler;
        char error[CURL_ERROR_SIZE] = {};
        CURL* handle = easy.get();
        lib().easy_reset(handle);
        lib().easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        lib().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        lib().easy_setopt(handle, CURLOPT_URL, url.c_str());
        lib().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
        lib().easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        lib().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        lib().easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
        lib().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        lib().easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request_timeout_.count()));
        lib().easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        lib().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        lib().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (header_lines) lib().easy_setopt(handle, CURLOPT_HTTPHEADER, header_lines.get());
        // An empty proxy turns off every proxy, also those of the environment.
        if (no_proxy_) lib().easy_setopt(handle, CURLOPT_PROXY, "");
        else if (proxy_) lib().easy_setopt(handle, CURLOPT_PROXY, proxy_->c_str());
        if (ca_file_) {
            // Only this authority: the system's certificate folder is not
            // consulted either.
            lib().easy_setopt(handle, CURLOPT_CAINFO, ca_file_->c_str());
            lib().easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        }
        lib().easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
        lib().easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
        lib().easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
        lib().easy_setopt(handle, CURLOPT_WRITEDATA, &hop);

        lib().multi_add_handle(multi.get(), handle);
        CURLcode code = CURLE_OK;
        bool aborted = false;
        for (;;) {
            int running = 0;
            lib().multi_perform(multi.get(), &running);
            if (running == 0) {
                int left = 0;
                while (CURLMsg* message = lib().multi_info_read(multi.get(), &left)) {
                    if (message->msg == CURLMSG_DONE) code = message->data.result;
                }
                break;
            }
            if (handler.aborted && handler.aborted()) {
                aborted = true;
                break;
            }
            lib().multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
            if (handler.aborted && handler.aborted()) {
                aborted = true;
                break;
            }
        }
        lib().multi_remove_handle(multi.get(), handle);
        if (aborted) return StreamEnd::aborted;
        if (hop.stopped) return StreamEnd::stopped;
        if (code != CURLE_OK) {
            std::string detail = error[0] ? error : lib().easy_strerror(code);
            if (hop.head_done) return base::fail("The update server's answer broke off: " + detail);
            return base::fail("The update server could not be reached: " + detail);
        }
        if (hop.redirect) {
            char* location = nullptr;
            lib().easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
            if (!location) return base::fail(redirect_refusal_);
            if (hop_number >= kMaxRedirects) return base::fail(redirect_refusal_);
            if (!redirect_check_ || !redirect_check_(location)) return base::fail(redirect_refusal_);
            url = location;
            continue;
        }
        return StreamEnd::complete;
    }
}

Result<HttpResponse> DownloadClient::get(std::string_view url, std::size_t max_bytes, const AbortCheck& aborted) const {
    HttpResponse response;
    bool too_large = false;
    StreamHandler handler{
        [&](const ResponseHead& head) {
            response.status = head.status;
            return true;
        },
        [&](std::span<const std::uint8_t> chunk) {
            if (response.body.size() + chunk.size() > max_bytes) {
                too_large = true;
                return false;
            }
            response.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        },
        aborted};
    auto end = stream(url, {}, handler);
    if (!end) return std::unexpected(std::move(end.error()));
    if (*end == StreamEnd::aborted) return base::fail("The update request was abandoned.");
    if (too_large) return base::fail("The update server sent more than was expected.");
    return response;
}

}  // namespace wynd::updater
