// The control socket's protocol: one JSON object per line, one answer line.
//
// The desktop (control.cpp):
//   {"op":"invoke","window":"window","url":"<page URL>","command":"<name>","args":{…},"headers":{…}}
//       -> {"ok":<reply>} or {"err":<error string or record>}; a raw-bytes
//          reply is {"ok":[<byte values>],"bytes":true}; the members of
//          "args" given twice go with the call as the page's repeated keys,
//          and a header named twice is refused
//   {"op":"windows"} -> {"ok":[{"label","url","visible","focused","title","frame"},…]}
//   {"op":"evals","window":"<label>"} -> {"ok":[{"script":…}|{"event":…,"payload":…},…]}
//       (what was evaluated or dispatched in that web view since the last call)
//   {"op":"close","window":"<label>"}  the user's close request
//   {"op":"quit"}                       the user's quit
//   {"op":"alert","button":<index>}    answers the alert on screen
//   {"op":"alerts"}                     the alert on screen, or null
//   {"op":"open","urls":[…]}            URLs opened with the application
//   {"op":"reopen"}                     the application opened again
//   {"op":"navigate","window":"<label>","url":"<URL>","main_frame":true}
//       -> {"ok":<allowed>}  the page asks to navigate a frame (main_frame
//          defaults to true); the web view's navigation handler decides
//       (a server redirect sets "redirect":true: the handler is asked again)
//   {"op":"hold_loads","window":"<label>","held":true|false}
//       the web view (made now or later) loads only as page_load says
//   {"op":"page_load","window":"<label>","phase":"start|finish","url":"<URL>",
//    "failed":<bool>,"unreadable":<bool>}  a held web view starts loading, or
//       finishes at the URL (failed: after a failed load); unreadable: its
//       URL cannot be read from now on
//   {"op":"ignore_close","window":"<label>","ignores":true|false}
//       the window stays when the application asks it to close
//   {"op":"new_window","window":"<label>","url":"<URL>"}
//       the page asks for a new window; its new-window handler hears it,
//       no window is made
//   {"op":"opened"} -> {"ok":{"urls":[[…],…],"reopens":<n>}}
//   {"op":"posts"} -> {"ok":<n>}  tasks posted to the main thread so far
//       what the desktop handed the application so far (from this socket,
//       the command line or another launch of the same copy)
//   {"op":"application"} -> {"ok":{"hidden":<bool>}}  whether the
//       application is hidden
// The workspace (workspace.cpp):
//   {"op":"opened_external"} -> {"ok":[<address>,…]}
//       the URLs the application asked the desktop to open outside it
//   {"op":"open_requests"} -> {"ok":[{"operation":"open_url","operands":[…]},…]}
//       every request to open something outside (open, reveal, open_url,
//       open_url_with, open_with) with its operands, in order
//   {"op":"open_answer","answer":true|false|"<error>"}
//       what opening something outside answers from now on
//   {"op":"set_file_apps","bundles":{"<id>":"<app>",…},"defaults":{"<file>":"<app>",…},
//       "able":{"<file>":["<app>",…],…}}  the applications of files (each
//       member optional; the whole table is replaced)
//   {"op":"noted_downloads"} -> {"ok":[<path>,…]}  the finished downloads
//       the application told the desktop of, in order
//   {"op":"scheme_handlers","bySchemeHandler":<bool>,"schemes":["<scheme>",…]}
//       outside applications' links open through the handlers of their
//       schemes (Linux) or by bundle identifier (macOS); the schemes with
//       a handler
// The activity (activity.cpp):
//   {"op":"activate","active":<bool>}   the application becomes active or not
//       (deactivating takes the focus from every window)
//   {"op":"minimize","window":"<label>","minimized":<bool>}
//   {"op":"focus","window":"<label>","focused":<bool>}  the user's focus
// The privacy model (privacy.cpp):
//   {"op":"privacy", any of "screenCapture":<bool>, "legacyAnswer":<bool>,
//       "probe":"content"|"nothing"|"hold"|{"domain","code","description"},
//       "trusted":<bool>, "promptAnswer":<bool>, "frontmost":<id>|null,
//       "automation":{"<bundle id>":<status>,…}}
//   {"op":"probe_complete","answer":<probe answer>,"times":<n>} -> {"ok":<held probes>}
//   {"op":"automation_answer","bundleId":"<id>","status":<n>}
//       the user answers the consent prompt an asking check waits for
//   {"op":"privacy_counts"} -> {"ok":{"legacyRequests","probes",
//       "accessibilityPrompts","automationPrompts","automationWaiting",
//       "frontmostQueries"}}
// The notification centre (notification_center.cpp):
//   {"op":"notifications", any of "authorization":<status>|null, "requestAnswer":
//       "success"|"nothing"|{"domain","code","description"}, "filing":"accept"|"never"|
//       "hold"|{"refuse":"<text>"}|{"refuseAttachment":"<text>"}}
//       ("never" drops each filing's answer at once; "hold" keeps the answers
//       back, so posters wait, until the next "filing" drops them)
//   {"op":"notifications_filed"} -> {"ok":[{"identifier","title","subtitle","body","thread",
//       "sound","category","picture","userInfo","shown"},…]}
//   {"op":"notification_click","identifier":"<id>","action":"body"|"open"|"read"|"dismiss"}
//       -> {"ok":<whether it was shown>}
// The screens (screens.cpp), system space: bottom-left origin, y upward:
//   {"op":"screens"} -> {"ok":[{"number","frame":[x,y,w,h],"visibleFrame","scale","mm","builtIn"},…]}
//   {"op":"set_screens","screens":[{"frame":[x,y,w,h],"visibleFrame":[…],"number":n,"scale":s},…]}
//       replaces the screens (primary first) as a screen change would
// Native windows (native_windows.cpp):
//   {"op":"native_window","window":"<label>"} -> {"ok":{"number","level","behaviour","movable",
//       "opaque","shadow","ignoresMouse","ignoreWrites","glass":[{"identifier","frame","cornerRadius"},…]}}
//   {"op":"user_moves","window":"<label>","frame":[x,y,w,h]}  the user moves a window
// Input shapes (input_shape.cpp):
//   {"op":"shape_commits"} -> {"ok":[[{"window":n,"rects":[[x,y,w,h],…]},…],…]}
//       every committed transaction, in order
// The pointer (pointer.cpp):
//   {"op":"set_pointer","x":x,"y":y,"buttons":mask}   system space
// The pasteboard (pasteboard.cpp):
//   {"op":"set_pasteboard","items":[[{"type":…,"text":…}|{"type":…,"base64":…},…],…]}
//       replaces the general pasteboard, one array of typed entries per item
// Dialogs and drags (dialogs.cpp):
//   {"op":"panels"} -> {"ok":[{"id","kind","settings"},…]}  the dialogs on screen
//   {"op":"answer_panel","id":<n>,"answer":<null|[{"path"|"url":…},…]|path>}
//   {"op":"drag","window":"<label>","kind":"enter|over|drop|leave","paths":[…],
//    "x":…,"y":…,"scale":…,"pasteboard":[<items as set_pasteboard>]}
//       one step of the user's drag on a window
// Dictation (dictation.cpp):
//   {"op":"set_dictation","handled":true|false}  whether a responder takes the next starts
//   {"op":"dictation"} -> {"ok":{"sent":n}}  how many starts of dictation were sent
// Drags (drag.cpp):
//   {"op":"drags"} -> {"ok":[{"window","path","running",…},…]}  drags started
//     (a drag of items adds "items", "preview" and, once ended, "taken")
//   {"op":"end_drag","how":"drop"|"cancel"|"none"} -> {"ok":n}  the running
//     drags end (by default the user drops and the destination copies)
//   {"op":"drag_promise","session":n,"item":n,"path":p} -> {"ok":0|512}  a
//     destination asks a text promise for its file
// Pane views (pane_views.cpp); "view" defaults to the view mounted now:
//   {"op":"pane_views"} -> {"ok":[{"id","host","frame":[x,y,w,h],"hidden","url","loading",
//       "removed","loads":[…],"evaluations":[…]},…]}
//   {"op":"pane_navigation","url":…,"main_frame":true,"download":false} -> {"ok":"allow|cancel|download"}
//   {"op":"pane_response","url":…,"status":200,"http":true,"main_frame":true,
//       "disposition":"<header>","showable":true} -> {"ok":"allow|cancel|download"}
//   {"op":"pane_load","event":"start|finish|failed_provisional|failed|terminated|url",
//       "code":<n>,"url":"<address the view is at now>"}
//   {"op":"pane_popup","url":…}          the page asks for a new window
//   {"op":"pane_download","name":"<suggested name>"} -> {"ok":<download id>}
//   {"op":"pane_download_end","id":<n>,"bytes":"<text>"[,"code":<n>]}
//       the engine finishes the download (writing the bytes), or fails it
//       with the code (-999: the engine cancelled it) after writing them
//   {"op":"pane_downloads"} -> {"ok":[{"id","name","phase","destination"},…]}
//   {"op":"pane_snapshot","mode":"picture|none|hold","color":<RGBA as a number>}
//   {"op":"pane_evals"} -> {"ok":[{"id","view","script","pending"},…]}  scripts evaluated in
//       pane views, in order (a sign-in ticket shows as "<ticket>")
//   {"op":"pane_eval_mode","mode":"answer|hold"[,"value":"<JSON text>"|,"error":"…"]}
//       evaluations are answered at once with the value (default "null") or error, or held
//   {"op":"pane_eval_answer","id":<n>[,"value":"<JSON text>"|,"error":"…"]}  answers a held one
//   {"op":"pane_records"[,"seed":["<display name>",…]]} -> {"ok":[…]}  the pane views' website
//       data records (seeded first when "seed" is given)
// Wakes from sleep (wake.cpp):
//   {"op":"wake"}                       the computer woke from sleep
// Window placement (native_windows.cpp):
//   {"op":"window_placement","window":"<label>"[,"onActiveSpace":<bool>][,"unobscured":<bool>]
//    [,"buttons":null|{"close","minimize","zoom"}]} -> {"ok":{"visible","minimized","onActiveSpace",
//       "key","unobscured","screen","buttons":{"close","minimize","zoom","alpha"}|null}}
//       sets what is given ([x,y,w,h] or null per button), answers the placement;
//       a change of Space or cover reaches the pane views (window_changed)
// The window list (window_list.cpp):
//   {"op":"window_list"[,"rows":[{"pid","owner","name","layer","bounds":[x,y,w,h],"alpha","number"},…]]}
//       sets the other applications' windows, front to back; without "rows" answers them
//   {"op":"window_list","entries":[<any value>,…]|null}  raw entries, or no list at all
// Processes (processes.cpp):
//   {"op":"process","pid":n[,"start":[seconds,microseconds]][,"bundleId"][,"bundlePath"]
//    [,"bundleExecutable"][,"executable"][,"launchedAt":ms][,"listed":bool][,"launch":bool]}
//       declares a process (no "start": unreadable); "launch" posts a launch notification
//   {"op":"process_quit","pid":n[,"keepListed":bool]}  the process quits (posts a notification)
// The network (network.cpp):
//   {"op":"network"[,"flags":n|null][,"interfaces":[name,…]][,"store":{"<key>":<value>,…}|null]
//    [,"followFails":bool]}  sets the reachability flags, interfaces and address store
//   {"op":"network_report","kind":"reachability"|"addresses"[,"flags":n]}
//       the system reports a change, on the main thread
// The theme (theme.cpp):
//   {"op":"theme"[,"systemDark":<bool>]} -> {"ok":{"choice":"light|dark|system","dark":<bool>}}
// The About window (about_window.cpp):
//   {"op":"about"} -> {"ok":{"title","name","versionLine","copyTitle","shown","builds","raises"}|null}
//   {"op":"about_press","button":"terms|acknowledgements|copy"}  the user presses a button
// The menus (menus.cpp); items are named by "id", or by "path", the titles
// from the menu bar down (["Edit","Undo"]):
//   {"op":"menus"} -> {"ok":[{"kind","id","title","accelerator","enabled","checked","items"},…]|null}
//       the menu bar, null without one
//   {"op":"menu_click","id":"<id>"|"path":[…]}  the user chooses an item
//   {"op":"menu_open","path":[…]} / {"op":"menu_close","path":[…]}  a submenu shows or hides
//   {"op":"first_responder"[,"webview":"<label>"|""|null]} -> {"ok":{"responder","sent":["undo"|"redo",…]}}
//       sets the keyboard's first responder (a label, "" for something that
//       is no web view, null for the focused window's web view) when given
//   {"op":"fail_menu_insert"[,"count":n]}  the next inserts into a menu fail
// The status area (status_items.cpp):
//   {"op":"status_items"} -> {"ok":[{"id","tooltip","icon":[w,h,bytes,template],"leftClickMenu",
//       "menu":[…as menus],"frame","screen","hidden","unoccluded"},…]}
//   {"op":"status_item","id":"<id>"[,"frame":[x,y,w,h]|null][,"screen":n|null][,"hidden":<bool>]
//       [,"unoccluded":<bool>]}  places the item (system space)
//   {"op":"status_click","id":"<id>"[,"button":"left|right|middle"][,"kind":"click|double_click|enter|move|leave"]
//       [,"released":<bool>]}  an event on the item
// Global shortcuts (global_shortcuts.cpp):
//   {"op":"hot_keys"} -> {"ok":["Ctrl+Shift+Z",…]}  the registered hot keys
//   {"op":"hot_key","accelerator":"<accelerator>"[,"pressed":<bool>]} -> {"ok":<whether it reached the handler>}
//   {"op":"hot_key_taken","accelerator":"<accelerator>"[,"taken":<bool>]}  another application holds it
// The preview panel (preview_panel.cpp):
//   {"op":"preview_panel"} -> {"ok":{"exists","visible","controlled","index","count","title",
//       "url","sourceFrame":[x,y,w,h]|null}}
//   {"op":"preview_panel_key","code":n,"flags":n,"type":10|11} -> {"ok":<handled>}
//       the user presses (10) or releases (11) a key while the panel is shown
//   {"op":"preview_panel_close"}        the user closes the panel
// Screen capture (screen_capture.cpp):
//   {"op":"screen_capture", any of "content":null|"nothing"|{"domain","code","description"}|
//       {"displays":[{"id","frame":[x,y,w,h],"scale"},…],"pids":[…],"windows":[{"number","pid"},…]},
//       "picture":{"fill":<RGBA>}|null|"nothing"|{"domain","code","description"}|{"width","height",
//       "bytesPerRow","bitsPerComponent","bitsPerPixel","byteOrder","base64"},
//       "hold":{"content":<bool>,"picture":<bool>}} -> {"ok":{"contentRequests":n,
//       "screenshots":[{"display","excluded","excepted","width","height","showsCursor"},…]}}
//   {"op":"screen_capture_release"} -> {"ok":n}  answers the held requests
// Anything unreadable is answered {"err":"<sentence>"}.

#include "backends/headless/control_protocol.hpp"

#include <future>

#include "base/json.hpp"

namespace wynd::headless {

namespace control {

std::string answer(Json line) { return line.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string err(std::string message) { return answer(Json{{"err", std::move(message)}}); }
std::string ok(Json value) { return answer(Json{{"ok", std::move(value)}}); }

std::optional<std::string> text(const Json& request, const char* name) {
    auto found = request.find(name);
    if (found == request.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<platform::SystemRect> rect_of(const Json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    for (const auto& n : value)
        if (!n.is_number()) return std::nullopt;
    return platform::SystemRect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                                value[3].get<double>()};
}

// The posted tasks below hold the only reference to their promise: a task
// dropped at the desktop's end breaks it, so the wait ends at once.

std::string after_earlier_actions(HeadlessDesktop& desktop, const std::function<std::string()>& read) {
    std::promise<void> done;
    auto future = done.get_future();
    desktop.post([done = std::make_shared<std::promise<void>>(std::move(done))] { done->set_value(); });
    if (!desktop.is_main_thread()) future.wait_for(std::chrono::seconds(10));
    return read();
}

std::string on_main(HeadlessDesktop& desktop, std::function<std::string()> act) {
    if (desktop.is_main_thread()) return act();
    std::promise<std::string> answer;
    auto future = answer.get_future();
    desktop.post([answer = std::make_shared<std::promise<std::string>>(std::move(answer)), act = std::move(act)] {
        try {
            answer->set_value(act());
        } catch (const std::exception& error) {
            answer->set_value(err(std::string("The request failed: ") + error.what()));
        }
    });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return err("The desktop did not answer in time.");
    try {
        return future.get();
    } catch (const std::future_error&) {
        return err("The application has ended.");
    }
}

}  // namespace control

namespace {

// Every group of operations the socket serves.
constexpr std::span<const control::Operation> (*kGroups[])() = {
    control::desktop_operations,
    control::workspace_operations,
    control::activity_operations,
    control::privacy_operations,
    control::notification_operations,
    control::screen_operations,
    control::native_window_operations,
    control::input_shape_operations,
    control::pointer_operations,
    control::pasteboard_operations,
    control::dialog_operations,
    control::dictation_operations,
    control::drag_operations,
    control::pane_operations,
    control::wake_operations,
    control::window_list_operations,
    control::process_operations,
    control::network_operations,
    control::theme_operations,
    control::about_operations,
    control::menu_operations,
    control::status_item_operations,
    control::global_shortcut_operations,
    control::preview_panel_operations,
    control::screen_capture_operations,
};

}  // namespace

std::vector<control::Operation> control::all_operations() {
    std::vector<Operation> all;
    for (auto group : kGroups) all.insert(all.end(), group().begin(), group().end());
    return all;
}

namespace {

const control::Operation* find_operation(std::string_view name) {
    for (auto group : kGroups)
        for (const auto& operation : group())
            if (operation.name == name) return &operation;
    return nullptr;
}

}  // namespace

std::string handle_control_line(HeadlessDesktop& desktop, std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parsed = base::json::parse_tracked(line);
    if (!parsed) return control::err(parsed.error());
    const Json& request = parsed->value;
    if (!request.is_object()) return control::err("A request must be a JSON object.");
    auto op = control::text(request, "op");
    if (!op) return control::err("A request needs an \"op\" text.");
    const auto* operation = find_operation(*op);
    if (!operation) return control::err("The operation " + *op + " is not known.");
    try {
        if (operation->tracked) return operation->tracked(desktop, request, parsed->repeated);
        return operation->answer(desktop, request);
    } catch (const std::exception& error) {
        return control::err(std::string("The request failed: ") + error.what());
    }
}

}  // namespace wynd::headless
