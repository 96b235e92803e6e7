#include "runtime/runtime_proxy/file_scheme.hpp"

#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "runtime/desktop.hpp"
#include "runtime/interface_switch.hpp"
#include "runtime/runtime_proxy/file_answer.hpp"
#include "runtime/runtime_proxy/http_client.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"

namespace wynd::runtime_proxy {
namespace {

void log_refusal(const std::string& label, const std::string& uri, std::uint16_t status) {
    base::write_stderr(file_refusal(label, uri, status) + "\n");
}

// Answers one file request: admission, the exchange with the runtime and the
// answer. The callbacks of the gate and of the transfer may run on other
// threads; every change of state happens under `mutex_`, and nothing outside
// is called while it is held.
class FileJob final : public std::enable_shared_from_this<FileJob> {
public:
    FileJob(std::weak_ptr<Proxy> proxy, FileServices services, std::uint64_t id, FileJobRequest job,
            FileResponder respond)
        : proxy_(std::move(proxy)),
          services_(std::move(services)),
          id_(id),
          job_(std::move(job)),
          respond_(std::move(respond)),
          image_(!std::holds_alternative<Ranged>(job_.request.target.kind)),
          guard_(services_.image_bytes ? *services_.image_bytes : image_bytes()) {}

    void start() {
        auto connection = services_.connection();
        if (!connection) return fail(503);
        auto url = file_route_url(connection->url, job_.request.target);
        if (!url) return fail(503);
        url_ = std::move(*url);
        token_ = connection->token;

        base::Clock& clock = services_.clock ? *services_.clock : base::default_clock();
        RequestGate& gate = image_ ? (services_.image_gate ? *services_.image_gate : image_gate())
                                   : (services_.ranged_gate ? *services_.ranged_gate : ranged_gate());
        auto deadline = clock.now() + (image_ ? std::chrono::duration_cast<base::Clock::duration>(IMAGE_ADMISSION_WAIT)
                                              : std::chrono::duration_cast<base::Clock::duration>(RANGED_ADMISSION_WAIT));
        std::weak_ptr<FileJob> weak = weak_from_this();
        auto ticket = gate.acquire_before(deadline, [weak](std::optional<RequestPermit> permit) {
            if (auto self = weak.lock()) self->admitted(std::move(permit));
        });
        std::lock_guard lock(mutex_);
        if (!finished_) ticket_ = std::move(ticket);
    }

    // The request left the file table before it was answered.
    void cancel() {
        if (!stop_early()) return;
        complete(file_error_response({503, std::nullopt}), std::nullopt, RequestPermit());
    }

private:
    // Ends the request before a runtime answer is delivered: marks it
    // finished (false when it already was), gives back its gate place,
    // reserved image bytes and buffered body, and stops the transfer.
    bool stop_early() {
        std::shared_ptr<HttpTransfer> transfer;
        std::shared_ptr<RequestGate::Ticket> ticket;
        RequestPermit permit;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return false;
            finished_ = true;
            transfer = std::move(transfer_);
            ticket = std::move(ticket_);
            permit = std::move(permit_);
            guard_.release();
            body_.clear();
            body_.shrink_to_fit();
        }
        if (ticket) ticket->abandon();
        if (transfer) transfer->abort();
        permit.release();
        return true;
    }

    const std::string& origin() const { return job_.request.origin; }
    bool page_head() const { return job_.request.head; }
    std::uint64_t limit() const { return image_ ? IMAGE_ANSWER_LIMIT : RANGE_WINDOW; }

    void admitted(std::optional<RequestPermit> permit) {
        if (!permit) return fail(503);
        {
            std::lock_guard lock(mutex_);
            ticket_.reset();
            if (finished_) return;  // the permit goes back as it is dropped
            permit_ = std::move(*permit);
        }
        send();
    }

    void send() {
        HttpRequest request;
        request.url = url_;
        request.timeout = services_.runtime_timeout;
        request.headers.emplace_back("authorization", "Bearer " + token_);
        if (image_) {
            request.method = page_head() ? "HEAD" : "GET";
            if (job_.if_none_match) request.headers.emplace_back("if-none-match", *job_.if_none_match);
        } else {
            request.method = "GET";
            sent_range_ = runtime_range(page_head(), job_.range);
            request.headers.emplace_back("range", sent_range_);
        }
        auto self = shared_from_this();
        HttpHandler handler;
        handler.on_head = [self](std::uint16_t status, HeaderList headers) { self->head(status, std::move(headers)); };
        handler.on_chunk = [self](std::string_view chunk) { return self->chunk(chunk); };
        handler.on_done = [self](std::optional<HttpError> error) { self->done(std::move(error)); };
        auto proxy = proxy_.lock();
        if (!proxy) return fail(503);
        auto transfer = proxy->client->start(std::move(request), std::move(handler));
        bool abort_now = false;
        {
            std::lock_guard lock(mutex_);
            if (finished_) abort_now = true;
            else transfer_ = transfer;
        }
        if (abort_now) transfer->abort();
    }

    void head(std::uint16_t status, HeaderList headers) {
        std::optional<std::uint16_t> failure;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            runtime_.status = status;
            runtime_.headers = std::move(headers);
            skip_body_ = status == 304 || status == 204 || (image_ && page_head());
            if (!skip_body_) {
                auto declared = declared_content_length(runtime_.headers, limit(), origin());
                if (!declared) {
                    failure = declared.error().status;
                } else if (*declared) {
                    if (image_ && **declared > 0 && !guard_.reserve(**declared)) failure = 503;
                    else if (!page_head()) body_.reserve(**declared);
                }
            }
        }
        if (failure) fail(*failure);
    }

    ChunkResult chunk(std::string_view bytes) {
        std::optional<std::uint16_t> failure;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || skip_body_) return ChunkResult::taken;
            std::uint64_t total = received_ + bytes.size();
            if (total < received_ || total > limit()) {
                failure = 502;
            } else if (image_ && total > guard_.reserved() && !guard_.reserve(total - guard_.reserved())) {
                failure = 503;
            } else {
                received_ = total;
                if (!page_head()) body_.append(bytes);
            }
        }
        if (failure) fail(*failure);
        return ChunkResult::taken;
    }

    void done(std::optional<HttpError> error) {
        if (error) return fail(502);
        SchemeAnswer answer;
        std::optional<ImageBytesGuard> guard;
        RequestPermit permit;
        RequestPermit done_permit;
        bool assembly_failed = false;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
            transfer_.reset();
            try {
                if (image_) {
                    guard_.shrink_to(received_);
                    body_.shrink_to_fit();
                    answer = image_answer(page_head(), runtime_, std::move(body_), received_, origin());
                    guard.emplace(std::move(guard_));
                } else {
                    answer = ranged_answer(page_head(), job_.range.has_value(), runtime_, std::move(body_), received_,
                                           origin());
                    permit = std::move(permit_);
                }
            } catch (const std::exception&) {
                assembly_failed = true;
                answer = file_error_response({500, origin()});
                guard_.release();
                guard.reset();
                done_permit = std::move(permit);
            }
            // The place of a whole image is free once its body is read.
            if (image_) done_permit = std::move(permit_);
        }
        if (assembly_failed) log_refusal(job_.label, job_.uri, 500);
        done_permit.release();
        complete(std::move(answer), std::move(guard), std::move(permit));
    }

    void fail(std::uint16_t status) {
        if (!stop_early()) return;
        log_refusal(job_.label, job_.uri, status);
        complete(file_error_response({status, origin()}), std::nullopt, RequestPermit());
    }

    // Hands the answer to the main thread; the reserved bytes and the place
    // go back after the responder has been called. Then the request leaves
    // the file table.
    void complete(SchemeAnswer answer, std::optional<ImageBytesGuard> guard, RequestPermit permit) {
        auto respond = std::move(respond_);
        struct Held {
            SchemeAnswer answer;
            std::optional<ImageBytesGuard> guard;
            RequestPermit permit;
        };
        auto held = std::make_shared<Held>(Held{std::move(answer), std::move(guard), std::move(permit)});
        if (respond && services_.post_main) {
            services_.post_main([held, respond = std::move(respond)] {
                respond(std::move(held->answer));
                held->guard.reset();
                held->permit.release();
            });
        }
        if (auto proxy = proxy_.lock()) proxy->forget_file(id_);
    }

    std::weak_ptr<Proxy> proxy_;
    FileServices services_;
    const std::uint64_t id_;
    const FileJobRequest job_;
    FileResponder respond_;
    const bool image_;

    std::mutex mutex_;
    bool finished_ = false;
    std::string url_;
    std::string token_;
    std::string sent_range_;
    std::shared_ptr<RequestGate::Ticket> ticket_;
    RequestPermit permit_;
    std::shared_ptr<HttpTransfer> transfer_;
    RuntimeHead runtime_;
    bool skip_body_ = false;
    std::uint64_t received_ = 0;
    std::string body_;
    ImageBytesGuard guard_;
};

}  // namespace

void register_file_request(const std::shared_ptr<Proxy>& proxy, const FileServices& services, FileJobRequest job,
                           FileResponder respond) {
    auto refuse = [&](std::uint16_t status) {
        log_refusal(job.label, job.uri, status);
        respond(file_error_response({status, job.request.origin}));
    };
    if (!proxy) return refuse(503);
    std::shared_ptr<FileJob> file_job;
    {
        auto table = proxy->files.lock();
        if (!table) {
            return refuse(503);
        }
        const std::uint64_t id = proxy->take_id();
        file_job = std::make_shared<FileJob>(proxy, services, id, job, std::move(respond));
        // The table's entry owns the job until it is answered or cancelled.
        CancelSender cancel([file_job] { file_job->cancel(); });
        // An entry already under this id is replaced; its sender is dropped
        // after the lock is released.
        CancelSender previous;
        if (auto it = (*table)->find(id); it != (*table)->end()) previous = std::move(it->second.cancel);
        (*table)->insert_or_assign(id, FileEntry{job.label, std::move(cancel)});
    }
    file_job->start();
}

shell::SchemeResponse to_scheme_response(SchemeAnswer answer) {
    shell::SchemeResponse response;
    response.status = answer.status;
    for (auto& [name, value] : answer.headers) response.headers[name] = std::move(value);
    response.body = shell::to_bytes(answer.body);
    return response;
}

void spawn_file_scheme(const shell::AppHandle& app, const std::string& label, shell::SchemeRequest request,
                       shell::SchemeResponder responder) {
    auto responder_box = std::make_shared<shell::SchemeResponder>(std::move(responder));
    auto answer_now = [&](std::uint16_t status, std::optional<std::string> origin) {
        log_refusal(label, request.url, status);
        responder_box->respond(to_scheme_response(file_error_response({status, std::move(origin)})));
    };

    auto webview = app.get_webview_window(label);
    if (!webview) return answer_now(403, std::nullopt);
    auto page = interface_switch().shell_or_page_url_of(app, *webview);
    if (!page) return answer_now(403, std::nullopt);
    if (request.method != "GET" && request.method != "HEAD") return answer_now(405, std::nullopt);
    std::string origin = page_origin(*page);
    if (auto it = request.headers.find("origin"); it != request.headers.end()) {
        if (!visible_ascii(it->second) || it->second != origin) return answer_now(403, std::nullopt);
    }
    auto target = file_query(request.url);
    if (!target) return answer_now(400, origin);

    auto header = [&](const char* name) -> std::optional<std::string> {
        auto it = request.headers.find(name);
        if (it == request.headers.end() || !visible_ascii(it->second)) return std::nullopt;
        return it->second;
    };
    FileJobRequest job{label, request.url, AuthorizedFileRequest{std::move(*target), origin, request.method == "HEAD"},
                       header("if-none-match"), header("range")};

    auto* proxy = app.try_state<Proxy>();
    if (!proxy) return answer_now(503, origin);
    FileServices services;
    services.connection = [app] { return app.state<Desktop>().runtime_connection(); };
    services.post_main = [app](std::function<void()> step) { return app.run_on_main_thread(std::move(step)).has_value(); };
    register_file_request(proxy->shared_from_this(), services, std::move(job), [responder_box](SchemeAnswer answer) {
        responder_box->respond(to_scheme_response(std::move(answer)));
    });
}

}  // namespace wynd::runtime_proxy
