#include "canvas/marlo_pane/sign_in.hpp"

#include "base/exec/executor.hpp"
#include "base/json.hpp"
#include "canvas/marlo_pane/mac.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "canvas/marlo_pane/scripts.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane {

bool on_sign_in(const context::Url& current, const context::Url& target) {
    if (current.scheme != target.scheme || current.host != target.host || current.port != target.port) return false;
    constexpr std::string_view page = "/sign-in";
    const std::string_view path = current.path;
    return path == page || (path.starts_with(page) && path.size() > page.size() && path[page.size()] == '/');
}

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {
namespace {

// The view's address and the pane's target, when both are there.
std::optional<std::pair<context::Url, context::Url>> addresses(const shell::AppHandle& app, const Pane& pane) {
    auto text = app.facilities().pane_views.url(pane.view);
    if (!text) return std::nullopt;
    auto current = context::read_url(*text);
    auto target = editor_url(pane.target.url);
    if (!current || !target) return std::nullopt;
    return std::pair{std::move(*current), std::move(*target)};
}

std::string payload_literal(const std::string& origin, const std::string& ticket) {
    Json payload = Json::object();
    payload["origin"] = origin;
    payload["ticket"] = ticket;
    const std::string compact = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    return Json(compact).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page answered the string "true".
bool signed_in(const Result<std::string>& result) {
    if (!result) return false;
    auto value = base::json::parse_value(*result);
    return value && value->is_string() && value->get_ref<const std::string&>() == "true";
}

void redeemed(const shell::AppHandle& app, const std::string& session, platform::PaneViewId view, bool success) {
    Borrow borrow;
    if (!borrow.ok() || !borrow.slot()) return;
    Pane& pane = *borrow.slot();
    if (pane.session != session || pane.view != view) return;
    if (success) {
        pane.sign_in_hold = 2;
        load(app, pane.view, pane.target.url);
    } else {
        pane.sign_in_hold = 0;
        show(app, pane);
    }
}

void redeem(const shell::AppHandle& app, const std::string& session, const std::string& ticket,
            const std::string& origin) {
    Borrow borrow;
    if (!borrow.ok() || !borrow.slot()) return;
    Pane& pane = *borrow.slot();
    if (pane.session != session) return;
    auto target = editor_url(pane.target.url);
    if (!target) return;
    auto given = context::read_url(origin);
    auto places = addresses(app, pane);
    if (!given || given->origin() != target->origin() || pane.navigating || !places ||
        !on_sign_in(places->first, places->second)) {
        pane.sign_in_hold = 0;
        show(app, pane);
        return;
    }
    auto script = sign_in_script(target->origin(), ticket);
    app.facilities().pane_views.evaluate_secret(pane.view, script.script, script.shown,
                                     [app, session, view = pane.view](Result<std::string> result) {
                                         redeemed(app, session, view, signed_in(result));
                                     });
}

void signed_out(const shell::AppHandle& app, const std::string& host, std::vector<std::string> records) {
    std::vector<std::string> selected;
    for (auto& name : records) {
        if (name.empty()) continue;
        if (name == host || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.'))
            selected.push_back(std::move(name));
    }
    if (selected.empty()) return;
    app.facilities().pane_views.remove_records(std::move(selected), [app] { reload_signed_out(app); });
}

}  // namespace

SignInScript sign_in_script(const std::string& origin, const std::string& ticket) {
    const std::string body(script("sign_in"));
    auto call = [&](const std::string& shown_ticket) {
        return body + "\nreturn await _signInPane(JSON.parse(" + payload_literal(origin, shown_ticket) + "));";
    };
    return SignInScript{call(ticket), call(std::string(TICKET_SHOWN))};
}

void ask_sign_in(const shell::AppHandle& app, Pane& pane) {
    if (!pane.session || pane.sign_in_asked || pane.navigating || pane.status != WAITING) return;
    auto places = addresses(app, pane);
    if (!places || !on_sign_in(places->first, places->second)) return;
    pane.sign_in_asked = true;
    pane.sign_in_hold = 1;
    app.facilities().pane_views.set_hidden(pane.view, true);
    Json frame = Json::object();
    frame["session"] = *pane.session;
    frame["type"] = SIGN_IN_FRAME;
    send_host_frame(app, frame);
    // The timer holds the application weakly: an application that ended
    // meanwhile is neither kept alive nor let go on the executor's thread.
    base::Executor::global().after(SIGN_IN_WAIT, [weak = std::weak_ptr<shell::AppCore>(app.core()),
                                                  session = *pane.session] {
        auto core = weak.lock();
        if (!core) return;
        const shell::AppHandle app(std::move(core));
        (void)app.run_on_main_thread([app, session] {
            Borrow borrow;
            if (!borrow.ok() || !borrow.slot()) return;
            Pane& held = *borrow.slot();
            if (held.session != session || held.sign_in_hold != 1) return;
            held.sign_in_hold = 0;
            show(app, held);
        });
    });
}

void settle_sign_in(const shell::AppHandle& app, Pane& pane) {
    if (pane.sign_in_hold == 0 || pane.navigating) return;
    auto places = addresses(app, pane);
    if (places && pane.sign_in_hold == 1 && on_sign_in(places->first, places->second)) return;
    pane.sign_in_hold = 0;
}

void give_up_sign_in(const shell::AppHandle& app, const std::string& session) {
    Borrow borrow;
    if (!borrow.ok() || !borrow.slot() || borrow.slot()->session != session) return;
    borrow.slot()->sign_in_hold = 0;
    show(app, *borrow.slot());
}

void reload_signed_out(const shell::AppHandle& app) {
    Borrow borrow;
    if (!borrow.ok() || !borrow.slot()) return;
    Pane& pane = *borrow.slot();
    pane.sign_in_asked = false;
    pane.sign_in_hold = 0;
    pane.at_target = false;
    pane.status = LOADING;
    pane.navigation_count += 1;
    app.facilities().pane_views.set_hidden(pane.view, true);
    reconcile(app, pane);
    load(app, pane.view, pane.target.url);
}

void sign_in(const shell::AppHandle& app, const std::string& session,
             const std::optional<std::pair<std::string, std::string>>& ticket) {
    if (!ticket) return give_up_sign_in(app, session);
    redeem(app, session, ticket->first, ticket->second);
}

void sign_out(const shell::AppHandle& app, const std::string& host) {
    if (!app.is_main_thread()) return;
    // Also with no pane yet: the records are the editor's own store's, which
    // a first use must open on its folders.
    use_pane_store(app);
    app.facilities().pane_views.fetch_records(
        [app, host](std::vector<std::string> records) { signed_out(app, host, std::move(records)); });
}

}  // namespace wynd::marlo_pane::mac
