// Navigation decisions, UI-process half. WebKit's policy check here does not
// say which frame navigates, so the web-process extension
// (src/backends/gtk_extension) takes each frame's document request and asks
// over a private socket; this side announces every frame navigation to the
// page ahead of the policy answer, receives the socket, and answers each
// question with the shell's navigation handler.

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "backends/gtk/impl.hpp"
#include "base/executable.hpp"

namespace wynd::gtk {

namespace {

namespace fs = std::filesystem;

// A question carries a URL; data: URLs can be large, but not without bound.
constexpr std::uint32_t QUESTION_LIMIT = 64u << 20;

GtkDesktop::Impl* impl_of(gpointer data) { return static_cast<GtkDesktop::Impl*>(data); }

// Tells the page which URL a frame is about to load, before the policy
// answer that lets it go: both travel on the same connection, in order.
// A new-window request (`window.open`, a link with a target) makes no
// window: WebKit's own decision is ignored and the web view's new-window
// handler hears the URL.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        webkit_policy_decision_ignore(decision);
        auto* impl = impl_of(data);
        auto* entry = impl->find(view);
        if (uri && entry && impl->host) impl->host->on_new_window(entry->label, uri);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    webkit_web_view_send_message_to_page(view, webkit_user_message_new("wynd.frame-navigation", g_variant_new_string(uri)),
                                         nullptr, nullptr, nullptr);
    return FALSE;  // WebKit's own answer: go ahead
}

struct SourceData {
    GtkDesktop::Impl* impl;
    std::shared_ptr<NavigationChannel> channel;
};

gboolean on_readable(gint, GIOCondition condition, gpointer data) {
    auto* source = static_cast<SourceData*>(data);
    auto* impl = source->impl;
    std::shared_ptr<NavigationChannel> channel = source->channel;  // may be dropped by a handler
    bool open = true;
    if (condition & G_IO_IN) {
        char chunk[16384];
        for (;;) {
            ssize_t got = ::recv(channel->fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                channel->input.append(chunk, std::size_t(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) open = false;
            break;
        }
        impl->answer_navigation(channel);
    } else if (condition & (G_IO_HUP | G_IO_ERR)) {
        open = false;
    }
    if (channel->fd < 0) return G_SOURCE_REMOVE;  // the window went away meanwhile
    if (open && !(condition & (G_IO_HUP | G_IO_ERR))) return G_SOURCE_CONTINUE;
    // The web process ended (or moved the page to another process).
    if (auto* entry = impl->find(channel->label)) std::erase(entry->navigation, channel);
    ::close(channel->fd);
    channel->fd = -1;
    channel->source = 0;
    return G_SOURCE_REMOVE;
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), "wynd.navigation-channel") != 0) return FALSE;
    auto* impl = impl_of(data);
    auto* entry = impl->find(view);
    GUnixFDList* list = webkit_user_message_get_fd_list(message);
    if (!entry || !list || g_unix_fd_list_get_length(list) != 1) return TRUE;
    int fd = g_unix_fd_list_get(list, 0, nullptr);  // a close-on-exec copy
    if (fd < 0) return TRUE;
    auto channel = std::make_shared<NavigationChannel>();
    channel->fd = fd;
    channel->label = entry->label;
    channel->source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                         on_readable, new SourceData{impl, channel},
                                         [](gpointer p) { delete static_cast<SourceData*>(p); });
    entry->navigation.push_back(std::move(channel));
    return TRUE;
}

void send_answer(int fd, std::uint64_t id, bool allowed) {
    char frame[13];
    std::uint32_t length = 9;
    std::memcpy(frame, &length, 4);
    std::memcpy(frame + 4, &id, 8);
    frame[12] = allowed ? 1 : 0;
    // Answers are tiny; one that does not fit now is a question the web
    // process gives up on (and cancels) after its wait.
    (void)::send(fd, frame, sizeof frame, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

// A refused main-frame load fails (its request was turned into one WebKit
// cannot show); the page that stays gets no error page over it.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* entry = static_cast<GtkDesktop::Impl*>(data)->find(view);
    if (!entry) return FALSE;
    if (entry->refused_load || entry->refused_redirect) return TRUE;
    // WebKit still reports the load finished, at the failing address with
    // its error page: that finish is marked failed.
    entry->load_failed = true;
    return FALSE;
}

void GtkDesktop::Impl::connect_navigation(WindowEntry& entry) {
    entry.handlers.push_back(g_signal_connect(entry.webview, "decide-policy", G_CALLBACK(on_decide_policy), this));
    entry.handlers.push_back(g_signal_connect(entry.webview, "load-failed", G_CALLBACK(on_load_failed), this));
    entry.handlers.push_back(g_signal_connect(entry.webview, "user-message-received", G_CALLBACK(on_user_message), this));
}

void GtkDesktop::Impl::close_navigation(WindowEntry& entry) {
    for (auto& channel : entry.navigation) {
        if (channel->source) g_source_remove(channel->source);
        channel->source = 0;
        if (channel->fd >= 0) ::close(channel->fd);
        channel->fd = -1;
    }
    entry.navigation.clear();
}

void GtkDesktop::Impl::answer_navigation(const std::shared_ptr<NavigationChannel>& channel) {
    auto& input = channel->input;
    while (channel->fd >= 0 && input.size() >= 4) {
        std::uint32_t length = 0;
        std::memcpy(&length, input.data(), 4);
        if (length < 9 || length > QUESTION_LIMIT) {
            std::fprintf(stderr, "Wynd's desktop: a web process sent a malformed navigation question; its channel is closed.\n");
            input.clear();
            ::shutdown(channel->fd, SHUT_RDWR);
            return;
        }
        if (input.size() < 4 + std::size_t(length)) return;
        std::uint64_t id = 0;
        std::memcpy(&id, input.data() + 4, 8);
        bool main_frame = (input[12] & 1) != 0;
        bool redirect = (input[12] & 2) != 0;
        std::string url = input.substr(13, length - 9);
        input.erase(0, 4 + std::size_t(length));
        // The window may be gone, or closed by the handler itself.
        bool allowed = host && find(channel->label) && host->on_navigation(channel->label, {url, main_frame, redirect});
        if (channel->fd >= 0) send_answer(channel->fd, id, allowed);
        // A redirect has no load start of its own.
        if (main_frame && !redirect) main_frame_decided(channel->label, url, allowed);
        if (main_frame && redirect && !allowed)
            if (auto* entry = find(channel->label)) entry->refused_redirect = true;
    }
}

void GtkDesktop::Impl::main_frame_started(WindowEntry& entry) {
    std::string label = entry.label;
    entry.refused_load = false;
    entry.refused_redirect = false;
    entry.load_failed = false;
    release_start(label);  // an earlier start that never asked
    auto* now = find(label);
    if (!now) return;
    // A decision this old belongs to no start (a child frame taken for the
    // main frame).
    auto oldest = std::chrono::steady_clock::now() - std::chrono::seconds(3);
    while (!now->decided.empty() && now->decided.front().at < oldest) now->decided.pop_front();
    if (now->decided.empty()) {
        now->held_start = true;
        return;
    }
    WindowEntry::Decision decision = std::move(now->decided.front());
    now->decided.pop_front();
    if (!decision.allowed) now->refused_load = true;
    else if (host) host->on_page_load(label, {shell::PageLoadEvent::Phase::started, decision.url});
}

void GtkDesktop::Impl::main_frame_decided(const std::string& label, const std::string& url, bool allowed) {
    auto* entry = find(label);
    if (!entry) return;
    if (entry->held_start) {
        entry->held_start = false;
        if (!allowed) entry->refused_load = true;
        else if (host) host->on_page_load(label, {shell::PageLoadEvent::Phase::started, url});
        return;
    }
    entry->decided.push_back({url, allowed, std::chrono::steady_clock::now()});
    if (entry->decided.size() > 8) entry->decided.pop_front();
}

void GtkDesktop::Impl::release_start(const std::string& label) {
    auto* entry = find(label);
    if (!entry || !entry->held_start) return;
    entry->held_start = false;
    const char* uri = webkit_web_view_get_uri(entry->webview);
    if (host) host->on_page_load(label, {shell::PageLoadEvent::Phase::started, uri ? uri : ""});
}

std::string web_extension_directory() {
    // In the bundle: Contents/PlugIns/web-extensions beside Contents/MacOS;
    // programs outside it (tests, benchmarks) use the build's bundle.
    std::error_code error;
    const auto& executable = base::executable_path();
    std::vector<fs::path> candidates;
    if (executable) candidates.push_back(executable->parent_path().parent_path() / "PlugIns" / "web-extensions");
#ifdef WYND_WEB_EXTENSION_DIR
    candidates.emplace_back(WYND_WEB_EXTENSION_DIR);
#endif
    for (auto& dir : candidates)
        if (fs::exists(dir / WYND_WEB_EXTENSION_FILE, error)) return dir.string();
    return {};
}

}  // namespace wynd::gtk
