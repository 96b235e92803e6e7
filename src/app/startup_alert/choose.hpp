#pragma once
// The modal alert shown before any window exists (the start-up gates) and by
// the newer-store flow. Main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wynd::startup_alert {

struct Request {
    std::string message;               // bold title
    std::string detail;                // informative text
    std::vector<std::string> buttons;  // in order; the first is the default
    bool bring_forward = false;        // activate the application first
};

// How the desktop ended the alert.
struct Response {
    enum class Kind { button, escape, closed };
    Kind kind = Kind::closed;
    std::size_t index = 0;  // for Kind::button
};

// The chosen index for a response: a button's own index; Escape answers the
// last of two or more buttons (with fewer there is no cancel button, so it
// counts as closing); an alert closed without a button, or an index out of
// range, answers the number of buttons.
std::size_t answer_of(const Response& response, std::size_t button_count);

// Shows the alert through the installed presenter and answers the chosen
// index as `answer_of` defines it.
std::size_t choose(const std::string& message, const std::string& detail,
                   const std::vector<std::string>& buttons, bool bring_forward);

// The desktop's way of running one modal alert. The application installs the
// shell's alert here before the gates run; tests install their own.
using Presenter = std::function<Response(const Request&)>;
void set_presenter(Presenter presenter);

}  // namespace wynd::startup_alert
