// The control socket's protocol: one JSON object per line, one answer line.
//   {"op":"invoke","window":"window","url":"<page URL>","command":"<name>","args":{…},"headers":{…}}
//       -> {"ok":<reply>} or {"err":<error string or record>}; a raw-bytes
//          reply is {"ok":[<byte values>],"bytes":true}
//   {"op":"windows"} -> {"ok":[{"label","url","visible","focused","title","frame"},…]}
//   {"op":"evals","window":"<label>"} -> {"ok":[{"script":…}|{"event":…,"payload":…},…]}
//       (what was evaluated or dispatched in that web view since the last call)
//   {"op":"close","window":"<label>"}  the user's close request
//   {"op":"quit"}                       the user's quit
//   {"op":"alert","button":<index>}    answers the alert on screen
//   {"op":"alerts"}                     the alert on screen, or null
//   {"op":"open","urls":[…]}            URLs opened with the application
//   {"op":"reopen"}                     the application opened again
//   {"op":"opened"} -> {"ok":{"urls":[[…],…],"reopens":<n>}}
//       what the desktop handed the application so far (from this socket,
//       the command line or another launch of the same copy)
//   {"op":"opened_external"} -> {"ok":[<address>,…]}
//       what the application asked the desktop to open outside it
// Anything unreadable is answered {"err":"<sentence>"}.

#include <future>

#include "backends/headless/headless.hpp"
#include "base/json.hpp"

namespace wynd::headless {

namespace {

std::string answer(Json value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string err(std::string message) { return answer(Json{{"err", std::move(message)}}); }
std::string ok(Json value) { return answer(Json{{"ok", std::move(value)}}); }

// A text member; nullopt when missing or not text.
std::optional<std::string> text(const Json& request, const char* name) {
    auto found = request.find(name);
    if (found == request.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string invoke(HeadlessDesktop& desktop, const Json& request) {
    auto command = text(request, "command");
    if (!command) return err("An invoke needs a \"command\" text.");
    auto window = text(request, "window").value_or("window");
    auto url = text(request, "url").value_or("");
    Json args = request.contains("args") ? request.at("args") : Json::object();
    std::map<std::string, std::string> headers;
    if (auto found = request.find("headers"); found != request.end()) {
        if (!found->is_object()) return err("The \"headers\" of an invoke must be an object of texts.");
        for (const auto& [name, value] : found->items()) {
            if (!value.is_string()) return err("The \"headers\" of an invoke must be an object of texts.");
            headers[name] = value.get<std::string>();
        }
    }
    auto reply = desktop.invoke(window, url, *command, std::move(args), std::move(headers), std::chrono::seconds(60));
    if (!reply) return err(reply.error());
    Json body = std::holds_alternative<shell::Bytes>(reply->body) ? Json(std::get<shell::Bytes>(reply->body))
                                                                  : std::get<Json>(reply->body);
    Json line{{reply->ok ? "ok" : "err", std::move(body)}};
    if (std::holds_alternative<shell::Bytes>(reply->body)) line["bytes"] = true;
    return answer(std::move(line));
}

Json window_json(HeadlessDesktop& desktop, const WindowState& window) {
    auto page = desktop.webview(window.label);
    return Json{{"label", window.label},
                {"url", page ? page->url : std::string()},
                {"visible", window.visible},
                {"focused", window.focused},
                {"title", window.title},
                {"frame", {{"x", window.frame.x}, {"y", window.frame.y}, {"width", window.frame.width},
                           {"height", window.frame.height}}}};
}

// Runs `read` after every action posted before it (the loop keeps order),
// so a read sees the effects of earlier requests on this connection.
template <class F>
std::string after_earlier_actions(HeadlessDesktop& desktop, F read) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    desktop.post([done] { done->set_value(); });
    if (!desktop.is_main_thread()) future.wait_for(std::chrono::seconds(10));
    return read();
}

}  // namespace

std::string handle_control_line(HeadlessDesktop& desktop, std::string_view line) {
    auto parsed = base::json::parse_line(line);
    if (!parsed) return err(parsed.error());
    const Json& request = *parsed;
    if (!request.is_object()) return err("A request must be a JSON object.");
    auto op = text(request, "op");
    if (!op) return err("A request needs an \"op\" text.");
    try {
        if (*op == "invoke") return invoke(desktop, request);
        if (*op == "windows") {
            return after_earlier_actions(desktop, [&] {
                Json list = Json::array();
                for (const auto& window : desktop.windows()) list.push_back(window_json(desktop, window));
                return ok(std::move(list));
            });
        }
        if (*op == "evals") {
            auto window = text(request, "window");
            if (!window) return err("\"evals\" needs a \"window\" text.");
            return after_earlier_actions(desktop, [&] {
                if (!desktop.webview(*window)) return err("The window " + *window + " does not exist.");
                return ok(desktop.take_evaluations(*window));
            });
        }
        if (*op == "close") {
            auto window = text(request, "window");
            if (!window) return err("\"close\" needs a \"window\" text.");
            auto status = desktop.request_close(*window);
            return status ? ok(nullptr) : err(status.error());
        }
        if (*op == "quit") {
            desktop.request_quit();
            return ok(nullptr);
        }
        if (*op == "alert") {
            auto button = request.find("button");
            if (button == request.end() || !button->is_number_integer() || button->get<std::int64_t>() < 0)
                return err("\"alert\" needs a \"button\" index.");
            auto status = desktop.answer_alert(button->get<std::size_t>());
            return status ? ok(nullptr) : err(status.error());
        }
        if (*op == "alerts") {
            auto alert = desktop.current_alert();
            if (!alert) return ok(nullptr);
            return ok(Json{{"message", alert->request.message},
                           {"detail", alert->request.detail},
                           {"buttons", alert->request.buttons}});
        }
        if (*op == "open") {
            auto urls = request.find("urls");
            if (urls == request.end() || !urls->is_array()) return err("\"open\" needs a \"urls\" list of texts.");
            std::vector<std::string> list;
            for (const auto& url : *urls) {
                if (!url.is_string()) return err("\"open\" needs a \"urls\" list of texts.");
                list.push_back(url.get<std::string>());
            }
            desktop.open_urls(std::move(list));
            return ok(nullptr);
        }
        if (*op == "reopen") {
            desktop.reopen();
            return ok(nullptr);
        }
        if (*op == "opened") {
            return after_earlier_actions(desktop, [&] {
                return ok(Json{{"urls", desktop.opened_urls()}, {"reopens", desktop.reopen_count()}});
            });
        }
        if (*op == "opened_external") return ok(desktop.opened_external());
    } catch (const std::exception& error) {
        return err(std::string("The request failed: ") + error.what());
    }
    return err("The operation " + *op + " is not known.");
}

}  // namespace wynd::headless
