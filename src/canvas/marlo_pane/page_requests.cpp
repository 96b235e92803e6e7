#include "canvas/marlo_pane/page_requests.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "base/exec/executor.hpp"
#include "base/exec/future.hpp"
#include "base/json.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "canvas/marlo_pane/scripts.hpp"
#include "dispatch/command_table.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane::mac {
namespace {

// One request's answer, given once: by the page, by the bound, or, when
// every holder let go without answering, as none. Nothing here waits.
class Slot {
public:
    explicit Slot(std::function<void(std::optional<Json>)> done) : done_(std::move(done)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { set_value(std::nullopt); }

    void set_value(std::optional<Json> answer) {
        std::function<void(std::optional<Json>)> done;
        {
            std::lock_guard lock(mutex_);
            done = std::exchange(done_, nullptr);
        }
        if (done) done(std::move(answer));
    }

private:
    std::mutex mutex_;
    std::function<void(std::optional<Json>)> done_;
};

template <class... F>
struct Kinds : F... {
    using F::operator()...;
};

// The page's result: the JSON text of a string that holds JSON gives that
// JSON value; anything else gives nothing.
std::optional<Json> page_answer(const Result<std::string>& result) {
    if (!result) return std::nullopt;
    auto value = base::json::parse_value(*result);
    if (!value || !value->is_string()) return std::nullopt;
    auto answer = base::json::parse_value(value->get_ref<const std::string&>());
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

// A request the pane cannot serve: tools hear that the pane is closed;
// focus and read get no answer (their slot is dropped unanswered).
void refuse(const PageRequest& request, const std::shared_ptr<Slot>& slot) {
    if (std::holds_alternative<ToolsRequest>(request.kind)) slot->set_value(Json{{"closed", true}});
}

void complete(const shell::AppHandle& app, const std::string& session, platform::PaneViewId view,
              std::uint64_t navigations, bool is_focus, const std::shared_ptr<Slot>& slot,
              const Result<std::string>& result) {
    std::optional<Json> answer;
    {
        Borrow borrow;
        if (borrow.ok() && borrow.slot() && borrow.slot()->session == session && borrow.slot()->view == view) {
            const Pane& pane = *borrow.slot();
            if (pane.navigation_count == navigations && pane.last_shown && shown(app, pane)) {
                answer = page_answer(result);
            } else if (is_focus) {
                answer = Json(WAITING);
            }
        }
    }
    slot->set_value(std::move(answer));
}

void start(const shell::AppHandle& app, const std::string& session, const PageRequest& request,
           const std::shared_ptr<Slot>& slot) {
    Borrow borrow;
    if (!borrow.ok() || !borrow.slot()) return refuse(request, slot);
    Pane& pane = *borrow.slot();
    if (!pane.session || *pane.session != session) return refuse(request, slot);
    const auto* focus = std::get_if<FocusRequest>(&request.kind);
    if (focus && focus->surface != pane.surface) return refuse(request, slot);

    if (pane.last_shown && shown(app, pane)) {
        auto text = request.script(pane);
        if (!text) return refuse(request, slot);
        app.facilities().pane_views.evaluate(
            pane.view, *text,
            [app, session, view = pane.view, navigations = pane.navigation_count, is_focus = focus != nullptr,
             slot](Result<std::string> result) { complete(app, session, view, navigations, is_focus, slot, result); });
        return;
    }
    reconcile(app, pane);
    if (focus) {
        report_status(app, pane);
        slot->set_value(Json(WAITING));
        return;
    }
    refuse(request, slot);
}

// How long a request may wait for the page.
base::Clock::duration bound_of(const PageRequest& request) {
    return std::holds_alternative<ToolsRequest>(request.kind) ? base::Clock::duration(TOOLS_WAIT)
                                                              : base::Clock::duration(FOCUS_WAIT);
}

}  // namespace

std::optional<Json> script_input(std::string_view target_url) {
    auto url = editor_url(target_url);
    if (!url || !url->host) return std::nullopt;
    Json input = Json::object();
    input["origin"] = "https://" + *url->host;
    input["path"] = url->path;
    constexpr std::string_view prefix = "/projects/";
    input["project"] = url->path.starts_with(prefix) ? Json(url->path.substr(prefix.size())) : Json(nullptr);
    return input;
}

std::string script_text(std::string_view kind, std::string_view function, const Json& input) {
    const std::string compact = input.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string literal = Json(compact).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string text(script("prelude"));
    text += '\n';
    text += script(kind);
    text += '\n';
    text += "return await ";
    text += function;
    text += "(JSON.parse(" + literal + "));";
    return text;
}

std::optional<std::string> PageRequest::script(const Pane& pane) const {
    auto input = script_input(pane.target.url);
    if (!input) return std::nullopt;
    return std::visit(Kinds{
                          [&](const FocusRequest& focus) -> std::optional<std::string> {
                              (*input)["nodeId"] = focus.node_id;
                              return script_text("focus", "_focusCanvas", *input);
                          },
                          [&](const ReadRequest& read) -> std::optional<std::string> {
                              (*input)["ids"] = read.ids;
                              return script_text("read", "_readCanvas", *input);
                          },
                          [&](const ToolsRequest& tools) -> std::optional<std::string> {
                              if (!(tools.target == pane.target)) return std::nullopt;
                              (*input)["request"] = tools.request;
                              return script_text("tools", "_useCanvasTools", *input);
                          },
                      },
                      kind);
}

void evaluate(const shell::AppHandle& app, const std::string& session, PageRequest request,
              std::function<void(Answer)> done) {
    const auto bound = bound_of(request);
    auto slot = std::make_shared<Slot>([done = std::move(done)](std::optional<Json> answer) {
        if (answer) done(std::move(*answer));
        else done(std::unexpected(canvas_failure()));
    });
    // The bound runs from the request, fixed before the page can answer. The
    // timer holds the slot weakly: a request answered or let go leaves
    // nothing behind for the rest of the bound.
    base::Executor::global().after(bound, [weak = std::weak_ptr<Slot>(slot)] {
        if (auto held = weak.lock()) held->set_value(std::nullopt);
    });
    // Posted straight to the main thread; the page's answer is handed on
    // from there, so no thread waits for it.
    (void)app.run_on_main_thread(
        [app, session, request = std::move(request), slot = std::move(slot)] { start(app, session, request, slot); });
}

Answer evaluate(const shell::AppHandle& app, const std::string& session, PageRequest request) {
    // The bound is evaluate's own: the callback always comes.
    auto answer = base::wait_for_callback<Answer>(
        [&](std::function<void(Answer)> done) { evaluate(app, session, std::move(request), std::move(done)); });
    if (!answer) return std::unexpected(canvas_failure());
    return std::move(*answer);
}

void focus(const shell::AppHandle& app, const std::string& session, const std::string& node_id, Surface surface,
           std::function<void(Result<Json>)> done) {
    evaluate(app, session, PageRequest{FocusRequest{node_id, surface}}, [done = std::move(done)](Answer answer) {
        if (!answer) return done(base::fail(std::string(FOCUS_FAILED)));
        done(std::move(*answer));
    });
}

void read_nodes(const shell::AppHandle& app, const std::string& session, const std::vector<std::string>& node_ids,
                std::function<void(Answer)> done) {
    evaluate(app, session, PageRequest{ReadRequest{node_ids}}, std::move(done));
}

void tools(const shell::AppHandle& app, const std::string& session, const Target& target, const Json& request,
           std::function<void(Answer)> done) {
    evaluate(app, session, PageRequest{ToolsRequest{target, request}}, std::move(done));
}

Answer read_nodes(const shell::AppHandle& app, const std::string& session, const std::vector<std::string>& node_ids) {
    return evaluate(app, session, PageRequest{ReadRequest{node_ids}});
}

Answer tools(const shell::AppHandle& app, const std::string& session, const Target& target, const Json& request) {
    return evaluate(app, session, PageRequest{ToolsRequest{target, request}});
}

}  // namespace wynd::marlo_pane::mac

namespace wynd::marlo_pane {

void focus_command(dispatch::Call& call) {
    auto args = call.args(dispatch::arg<std::string>("session"), dispatch::arg<std::string>("nodeId"));
    if (!args) return call.fail(args.error());
    auto& [session, node_id] = *args;
    auto caller = call.window();
    if (!caller) return call.fail(caller.error());
    // The page check reads the web view on the main thread.
    auto surface = call.app().run_on_main_thread_and_wait(
        [app = call.app(), caller = *caller] { return Surface::require(app, caller); }, std::chrono::seconds(2));
    if (!surface) return call.fail(surface.error());
    if (!*surface) return call.fail(surface->error());
    if (node_id.empty() || node_id.size() > 128) return call.fail(std::string(mac::INVALID_BLOCK));
    // The page's answer is handed to the call when it comes; this task
    // ends now.
    auto app = call.app();
    auto pending = std::make_shared<dispatch::Call>(std::move(call));
    mac::focus(app, session, node_id, **surface,
               [pending](Result<Json> answer) { pending->answer(std::move(answer)); });
}

}  // namespace wynd::marlo_pane
