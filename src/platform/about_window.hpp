#pragma once
// The about-window facility: the application's own small About window (not
// a web page), built once from a description, brought to the front on
// request, its copy button retitled; its three buttons' presses come back
// to the application.
//
// The desktop the application runs on provides it
// (shell::Facilities::about_window); modules reach it through the application
// handle. Every member runs on the main thread. A desktop without one
// refuses to build it.
#include <functional>
#include <string>

#include "base/error.hpp"

namespace wynd::platform {

struct AboutDescription {
    std::string title;         // the window's title
    std::string name;          // the product name, bold
    std::string version_line;  // under the name
    std::string terms = "Terms";
    std::string acknowledgements = "Acknowledgements";
    std::string copy = "Copy version info";  // the copy button's first title
    friend bool operator==(const AboutDescription&, const AboutDescription&) = default;
};

enum class AboutButton { terms, acknowledgements, copy };

class AboutWindow {
public:
    virtual ~AboutWindow() = default;
    virtual bool built() const { return false; }
    // Builds the window, hidden; `pressed` runs on the main thread for every
    // press of a button. Closing the window only hides it.
    virtual Status build(const AboutDescription& description, std::function<void(AboutButton)> pressed) {
        (void)description, (void)pressed;
        return base::fail("This desktop has no About window.");
    }
    // Shows the window in front, with the keyboard focus.
    virtual void raise() {}
    virtual void set_copy_title(const std::string& title) { (void)title; }
};

}  // namespace wynd::platform
