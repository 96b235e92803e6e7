// The web-process half of navigation decisions, loaded by WebKit into every
// web process of the GTK desktop.
//
// The UI process's policy check does not say which frame navigates, so the
// decision is taken here, where each frame's document request passes through
// the page's `send-request` signal before it leaves:
//   - the UI process tells the page, ahead of the policy answer and over the
//     same connection, each URL a frame is about to navigate to
//     ("wynd.frame-navigation"); a request for such a URL is a frame's
//     document, any other request is a resource of a document;
//   - the frame is the main frame when the request says so (Sec-Fetch-Dest
//     "document" against "iframe"/"frame"), or, where WebKit adds no fetch
//     metadata (custom schemes, plain http to other hosts), when the page's
//     URI, which follows the main frame's provisional load, is the request's;
//   - the first request of a page in a fresh web process whose URL is the
//     page's own is the main frame's document (a navigation that moved to a
//     new process was announced to the old one);
//   - a redirect of a frame's document is that frame's navigation again.
// The question then goes to the UI process over a private socket whose other
// end was handed over with the page's user-message API when the page was
// made ("wynd.navigation-channel"). The signal handler has to answer before
// it returns, and a user-message reply is delivered by this process's main
// loop, which must not be turned from inside WebCore's request callback; the
// socket lets this thread wait for the answer alone. The wait is bounded: no
// answer within two seconds cancels the navigation.
//
// Frames on the socket: a 4-byte length (native order) then the body.
//   question: 8-byte id, 1 byte flags (1 main frame, 2 redirect), the URL
//   answer:   8-byte id, 1 byte allowed (0/1)

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr auto ANSWER_WAIT = std::chrono::milliseconds(2000);
// Announced URLs that never reach a request (a same-document navigation, one
// the page abandoned) must not pile up nor stand for a later request.
constexpr std::size_t REMEMBERED = 64;
constexpr auto ANNOUNCEMENT_LIFETIME = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

constexpr const char* REFUSED_URL = "wynd-refused:";

struct PageState {
    int fd = -1;
    std::uint64_t next_id = 1;
    bool seen_request = false;
    std::deque<std::pair<std::string, Clock::time_point>> announced;  // frame navigations to come
    std::deque<std::pair<std::string, bool>> navigating;  // asked: URL, main frame

    ~PageState() {
        if (fd >= 0) ::close(fd);
    }
};

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool write_all(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += std::size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            int left = remaining_ms(deadline);
            if (left == 0 || ::poll(&p, 1, left) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads one answer frame; nullopt on time-out or a closed socket.
std::optional<std::string> read_frame(int fd, std::string& buffer, Clock::time_point deadline) {
    for (;;) {
        if (buffer.size() >= 4) {
            std::uint32_t length = 0;
            std::memcpy(&length, buffer.data(), 4);
            if (length > 64) return std::nullopt;  // answers are 9 bytes
            if (buffer.size() >= 4 + std::size_t(length)) {
                std::string body = buffer.substr(4, length);
                buffer.erase(0, 4 + std::size_t(length));
                return body;
            }
        }
        char chunk[256];
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            buffer.append(chunk, std::size_t(got));
            continue;
        }
        if (got == 0) return std::nullopt;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int left = remaining_ms(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0) return std::nullopt;
    }
}

// Where a URL points, for log lines: its scheme and host, without the path,
// query or fragment, which may carry codes or tokens.
std::string where_for_log(std::string_view url) {
    const auto authority = url.find("://");
    if (authority == std::string_view::npos) return std::string(url.substr(0, url.find(':')));
    const auto end = url.find_first_of("/?#", authority + 3);
    return std::string(url.substr(0, end));
}

// Asks the UI process; false (cancel) when no answer comes in time.
bool ask(PageState& state, const std::string& url, bool main_frame, bool redirect) {
    if (state.fd < 0) return false;
    auto deadline = Clock::now() + ANSWER_WAIT;
    std::uint64_t id = state.next_id++;
    std::uint32_t length = std::uint32_t(8 + 1 + url.size());
    std::string frame(4 + std::size_t(length), '\0');
    std::memcpy(frame.data(), &length, 4);
    std::memcpy(frame.data() + 4, &id, 8);
    frame[12] = char((main_frame ? 1 : 0) | (redirect ? 2 : 0));
    std::memcpy(frame.data() + 13, url.data(), url.size());
    if (!write_all(state.fd, frame, deadline)) {
        std::fprintf(stderr, "Wynd's web process: the navigation to %s was cancelled: the desktop could not be asked.\n",
                     where_for_log(url).c_str());
        return false;
    }
    std::string buffer;
    for (;;) {
        auto answer = read_frame(state.fd, buffer, deadline);
        if (!answer) {
            std::fprintf(stderr, "Wynd's web process: the navigation to %s was cancelled: the desktop did not answer in time.\n",
                         where_for_log(url).c_str());
            return false;
        }
        if (answer->size() != 9) return false;
        std::uint64_t answered = 0;
        std::memcpy(&answered, answer->data(), 8);
        // A late answer to a question that timed out before.
        if (answered != id) continue;
        return (*answer)[8] != 0;
    }
}

bool take_announced(PageState& state, const std::string& url) {
    auto now = Clock::now();
    while (!state.announced.empty() && now - state.announced.front().second > ANNOUNCEMENT_LIFETIME)
        state.announced.pop_front();
    for (auto it = state.announced.begin(); it != state.announced.end(); ++it) {
        if (it->first != url) continue;
        state.announced.erase(it);
        return true;
    }
    return false;
}

std::optional<bool> fetch_destination_says_main(WebKitURIRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (!headers) return std::nullopt;
    const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
    if (!destination) return std::nullopt;
    if (std::strcmp(destination, "document") == 0) return true;
    if (std::strcmp(destination, "iframe") == 0 || std::strcmp(destination, "frame") == 0) return false;
    return std::nullopt;
}

// Fetch metadata that names something other than a frame's document (an
// image, a script, a fetch): certainly no navigation.
bool names_subresource(WebKitURIRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (!headers) return false;
    const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
    return destination && !fetch_destination_says_main(request).has_value();
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data) {
    auto& state = *static_cast<PageState*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) return FALSE;
    // A resource request for a URL just announced, or redirected from one the
    // frames navigated to, neither uses up the announcement nor is asked.
    if (names_subresource(request)) return FALSE;
    std::string url = uri;
    const char* page_uri_text = webkit_web_page_get_uri(page);
    bool is_page_uri = page_uri_text && url == page_uri_text;
    bool first = !state.seen_request;
    state.seen_request = true;

    std::optional<bool> main_frame;
    if (redirected) {
        // The policy check of a redirect comes first and announces it too.
        take_announced(state, url);
        const char* from = webkit_uri_response_get_uri(redirected);
        for (auto it = state.navigating.rbegin(); from && it != state.navigating.rend(); ++it) {
            if (it->first != from) continue;
            main_frame = it->second;
            break;
        }
    } else if (take_announced(state, url)) {
        auto said = fetch_destination_says_main(request);
        main_frame = said ? *said : is_page_uri;
    } else if (first && is_page_uri) {
        main_frame = true;
    } else if (auto said = fetch_destination_says_main(request)) {
        // Fetch metadata names a frame's document outright.
        main_frame = *said;
    }
    if (!main_frame) return FALSE;

    state.navigating.emplace_back(url, *main_frame);
    if (state.navigating.size() > REMEMBERED) state.navigating.pop_front();
    if (ask(state, url, *main_frame, redirected != nullptr)) return FALSE;
    // Refused. Cancelling the request outright (returning TRUE) makes WebKit
    // commit an empty document in the frame; a URL of a scheme nobody serves
    // fails the load before anything leaves this process instead, and the
    // frame keeps the document it has (the desktop hides the main frame's
    // error page).
    webkit_uri_request_set_uri(request, REFUSED_URL);
    return FALSE;
}

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
    auto& state = *static_cast<PageState*>(data);
    if (std::strcmp(webkit_user_message_get_name(message), "wynd.frame-navigation") != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
    state.announced.emplace_back(g_variant_get_string(parameters, nullptr), Clock::now());
    if (state.announced.size() > REMEMBERED) state.announced.pop_front();
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        std::fprintf(stderr, "Wynd's web process: no channel for navigation decisions: %s\n", std::strerror(errno));
        return;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    auto* state = new PageState;
    state->fd = fds[0];
    g_object_set_data_full(G_OBJECT(page), "wynd-navigation", state,
                           [](gpointer p) { delete static_cast<PageState*>(p); });

    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // owns fds[1] now
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list("wynd.navigation-channel", nullptr, list);
    g_object_unref(list);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);

    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), state);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), state);
}

}  // namespace

// The native entry of page calls (bridge.cpp).
void wynd_bridge_initialize(WebKitWebExtension* extension);

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    wynd_bridge_initialize(extension);
}
