#include "runtime/runtime_proxy/http_client.hpp"
#include "base/ascii.hpp"

#include "base/curl.hpp"
#include "runtime/runtime_proxy/head_reader.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace wynd::runtime_proxy {

std::string transport_error_text(const HttpError& error) {
    if (error.kind == HttpError::Kind::connect) return "Wynd's runtime did not answer.";
    return "Runtime request failed: " + error.message;
}

namespace {

using base::ascii_lower;
using base::hex_value;

// The library, once the client's thread has opened it: every multi handle
// and prepared transfer here belongs to a client whose thread did.
const base::Curl& lib() { return **base::curl(); }

bool sendable(std::string_view text) {
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

class CurlClient;

class CurlTransfer final : public HttpTransfer, public std::enable_shared_from_this<CurlTransfer> {
public:
    CurlTransfer(std::weak_ptr<CurlClient> client, HttpRequest request, HttpHandler handler)
        : client_(std::move(client)), request_(std::move(request)), handler_(std::move(handler)) {}
    ~CurlTransfer() override;

    void abort() override;
    void resume() override;

    // Everything below runs on the client's thread.
    std::optional<HttpError> prepare();
    void finish(CURLcode code);
    void finish_with(const HttpError& error);
    void cancel();

    CURL* easy = nullptr;
    bool aborted = false;

private:
    static size_t header_cb(char* data, size_t size, size_t count, void* self);
    static size_t write_cb(char* data, size_t size, size_t count, void* self);
    void header_line(std::string_view line);
    void emit_head();

    std::weak_ptr<CurlClient> client_;
    HttpRequest request_;
    HttpHandler handler_;
    curl_slist* header_list_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    HeadReader head_;
    bool head_sent_ = false;
};

class CurlClient final : public HttpClient, public std::enable_shared_from_this<CurlClient> {
public:
    explicit CurlClient(Settings settings) : settings_(settings) {}
    // Runs once the transfer thread has ended: that thread holds its own
    // reference, so the last one can be dropped on it (a transfer callback
    // that locked the client), and nothing here ever joins itself.
    ~CurlClient() override {
        if (multi_) lib().multi_cleanup(multi_);
    }

    void init() {
        auto self = shared_from_this();
        std::thread thread([self] {
            if (!self->first_request()) {
                // Stopped before any request: there was nothing to open.
            } else if (self->open()) {
                self->run();
            } else {
                self->refuse_all();
            }
            self->cancel_all();
            std::lock_guard lock(self->mutex_);
            self->finished_ = true;
            self->finished_changed_.notify_all();
        });
        thread_id_ = thread.get_id();
        thread.detach();
    }

    // Asks the transfer thread to end and, unless called on that thread,
    // waits until it has: no handler runs after the owner let go.
    void shutdown() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        if (multi_) lib().multi_wakeup(multi_);
        commands_changed_.notify_all();
        if (std::this_thread::get_id() == thread_id_) return;
        finished_changed_.wait(lock, [this] { return finished_; });
    }

    std::shared_ptr<HttpTransfer> start(HttpRequest request, HttpHandler handler) override {
        auto transfer = std::make_shared<CurlTransfer>(weak_from_this(), std::move(request), std::move(handler));
        post({Command::Kind::start, transfer});
        return transfer;
    }

    std::size_t running() const override { return count_.load(); }

    struct Command {
        enum class Kind { start, abort, resume } kind;
        std::shared_ptr<CurlTransfer> transfer;
    };

    void post(Command command) {
        CURLM* multi = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            commands_.push_back(std::move(command));
            multi = multi_;  // none yet: the thread takes the queue once it has one
            commands_changed_.notify_all();
        }
        if (multi) lib().multi_wakeup(multi);
    }

    long idle_seconds() const { return settings_.idle_seconds; }

private:
    // Waits for the first request; false when the client stops first. The
    // desktop creates its client while its runtime starts, and the first
    // request comes once the runtime is ready: opening libcurl then keeps its
    // milliseconds of CPU away from the runtime's start-up.
    bool first_request() {
        std::unique_lock lock(mutex_);
        commands_changed_.wait(lock, [this] { return stopping_ || !commands_.empty(); });
        return !stopping_;
    }

    // Opens the library and the multi handle, on the client's thread, so
    // the milliseconds that takes are never the caller's. False, with the
    // reason kept, when either cannot be had.
    bool open() {
        auto opened = base::curl();
        CURLM* multi = opened ? lib().multi_init() : nullptr;
        std::lock_guard lock(mutex_);
        if (multi == nullptr) {
            failure_ = opened ? "The HTTP client could not be set up." : opened.error();
            return false;
        }
        lib().multi_setopt(multi, CURLMOPT_MAXCONNECTS, settings_.max_idle);
        multi_ = multi;
        return true;
    }

    // Without the library, every request ends with the reason, on this
    // thread as its callbacks always are, until the client stops.
    void refuse_all() {
        const HttpError error{HttpError::Kind::other, failure_};
        std::unique_lock lock(mutex_);
        for (;;) {
            commands_changed_.wait(lock, [this] { return stopping_ || !commands_.empty(); });
            if (stopping_) return;
            std::deque<Command> commands;
            commands.swap(commands_);
            lock.unlock();
            for (auto& command : commands) {
                if (command.kind == Command::Kind::start) command.transfer->finish_with(error);
                if (command.kind == Command::Kind::abort) command.transfer->cancel();
            }
            lock.lock();
        }
    }

    // Ends the transfers still running when the client stops.
    void cancel_all() {
        for (auto& [easy, transfer] : transfers_) {
            lib().multi_remove_handle(multi_, easy);
            transfer->cancel();
        }
        transfers_.clear();
        count_.store(0);
    }

    void run() {
        for (;;) {
            std::deque<Command> commands;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                commands.swap(commands_);
            }
            for (auto& command : commands) apply(command);
            int still_running = 0;
            lib().multi_perform(multi_, &still_running);
            int left = 0;
            while (CURLMsg* msg = lib().multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* easy = msg->easy_handle;
                CURLcode code = msg->data.result;
                auto it = transfers_.find(easy);
                lib().multi_remove_handle(multi_, easy);
                if (it == transfers_.end()) continue;
                auto transfer = std::move(it->second);
                transfers_.erase(it);
                count_.store(transfers_.size());
                transfer->finish(code);
            }
            lib().multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void apply(const Command& command) {
        auto& transfer = command.transfer;
        switch (command.kind) {
            case Command::Kind::start: {
                if (transfer->aborted) return;
                if (auto error = transfer->prepare()) {
                    transfer->finish_with(*error);
                    return;
                }
                transfers_.emplace(transfer->easy, transfer);
                count_.store(transfers_.size());
                lib().multi_add_handle(multi_, transfer->easy);
                return;
            }
            case Command::Kind::abort: {
                transfer->aborted = true;
                if (transfer->easy && transfers_.erase(transfer->easy) > 0) {
                    lib().multi_remove_handle(multi_, transfer->easy);
                    count_.store(transfers_.size());
                }
                transfer->cancel();
                return;
            }
            case Command::Kind::resume:
                if (!transfer->aborted && transfer->easy && transfers_.contains(transfer->easy)) {
                    lib().easy_pause(transfer->easy, CURLPAUSE_CONT);
                }
                return;
        }
    }

    Settings settings_;
    CURLM* multi_ = nullptr;
    std::thread::id thread_id_;
    bool finished_ = false;
    std::condition_variable finished_changed_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<Command> commands_;
    std::condition_variable commands_changed_;  // until the multi handle exists
    std::string failure_;                       // why there is none
    std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> transfers_;
    std::atomic<std::size_t> count_{0};

    friend class CurlTransfer;
};

CurlTransfer::~CurlTransfer() {
    if (easy) lib().easy_cleanup(easy);
    if (header_list_) lib().slist_free_all(header_list_);
}

void CurlTransfer::abort() {
    if (auto client = client_.lock()) client->post({CurlClient::Command::Kind::abort, shared_from_this()});
}

void CurlTransfer::resume() {
    if (auto client = client_.lock()) client->post({CurlClient::Command::Kind::resume, shared_from_this()});
}

void CurlTransfer::cancel() {
    aborted = true;
    handler_ = {};
}

std::optional<HttpError> CurlTransfer::prepare() {
    for (const auto& [name, value] : request_.headers) {
        if (!sendable(name) || !sendable(value) || name.empty() || name.find(':') != std::string::npos) {
            return HttpError{HttpError::Kind::other, "a request header holds a character that cannot be sent"};
        }
    }
    easy = lib().easy_init();
    if (!easy) return HttpError{HttpError::Kind::other, "the HTTP client could not start a request"};
    auto client = client_.lock();
    lib().easy_setopt(easy, CURLOPT_ERRORBUFFER, error_);
    lib().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    lib().easy_setopt(easy, CURLOPT_PROXY, "");
    lib().easy_setopt(easy, CURLOPT_NOPROXY, "*");
    lib().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    lib().easy_setopt(easy, CURLOPT_MAXAGE_CONN, client ? client->idle_seconds() : 4L);
    lib().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    lib().easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (lib().easy_setopt(easy, CURLOPT_URL, request_.url.c_str()) != CURLE_OK) {
        return HttpError{HttpError::Kind::other, "the request address is not valid"};
    }
    bool has_content_type = false;
    for (const auto& [name, value] : request_.headers) {
        std::string lowered(name);
        for (char& c : lowered) c = ascii_lower(c);
        has_content_type = has_content_type || lowered == "content-type";
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        header_list_ = lib().slist_append(header_list_, line.c_str());
    }
    // No body type of the client's own, and no 100-continue round trip.
    if (request_.method == "POST" && !has_content_type) header_list_ = lib().slist_append(header_list_, "Content-Type:");
    header_list_ = lib().slist_append(header_list_, "Expect:");
    lib().easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_);
    if (request_.method == "POST") {
        lib().easy_setopt(easy, CURLOPT_POST, 1L);
        lib().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        lib().easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
    } else if (request_.method == "HEAD") {
        lib().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        lib().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (request_.timeout) lib().easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout->count()));
    lib().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::header_cb);
    lib().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    lib().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::write_cb);
    lib().easy_setopt(easy, CURLOPT_WRITEDATA, this);
    return std::nullopt;
}

size_t CurlTransfer::header_cb(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->header_line(std::string_view(data, size * count));
    return size * count;
}

void CurlTransfer::header_line(std::string_view line) {
    if (aborted) return;
    if (head_.line(line)) emit_head();
}

void CurlTransfer::emit_head() {
    if (head_sent_) return;
    head_sent_ = true;
    if (handler_.on_head) handler_.on_head(head_.status, std::move(head_.headers));
    head_.headers.clear();
}

size_t CurlTransfer::write_cb(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    size_t n = size * count;
    if (t->aborted) return n;
    t->emit_head();
    if (!t->handler_.on_chunk || n == 0) return n;
    if (t->handler_.on_chunk(std::string_view(data, n)) == ChunkResult::pause) return CURL_WRITEFUNC_PAUSE;
    return n;
}

void CurlTransfer::finish(CURLcode code) {
    if (aborted) return;
    if (code == CURLE_OK) {
        emit_head();
        auto done = std::move(handler_.on_done);
        handler_ = {};
        if (done) done(std::nullopt);
        return;
    }
    HttpError error;
    error.message = error_[0] ? std::string(error_) : std::string(lib().easy_strerror(code));
    curl_off_t connected_at = 0;
    lib().easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_at);
    bool connect_failure = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                           (code == CURLE_OPERATION_TIMEDOUT && connected_at == 0 && !head_sent_ && head_.status == 0);
    error.kind = connect_failure ? HttpError::Kind::connect : HttpError::Kind::other;
    finish_with(error);
}

void CurlTransfer::finish_with(const HttpError& error) {
    if (aborted) return;
    auto done = std::move(handler_.on_done);
    handler_ = {};
    if (done) done(error);
}

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::create(Settings settings) {
    auto client = std::make_shared<CurlClient>(settings);
    client->init();
    // Callers hold the client through an owner whose end stops the transfer
    // thread; the thread and in-flight transfers keep the client itself alive
    // until they are done with it.
    struct Owner {
        std::shared_ptr<CurlClient> client;
        ~Owner() { client->shutdown(); }
    };
    std::shared_ptr<Owner> owner(new Owner{client});  // built in place: a temporary would stop the client
    return std::shared_ptr<HttpClient>(owner, client.get());
}

}  // namespace wynd::runtime_proxy
