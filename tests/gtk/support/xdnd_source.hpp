#pragma once
// A drag source for tests under Xvfb, where nothing else can start a drag:
// a tiny window of its own that owns the XDND selection and speaks XDND
// (version 5) to one target toplevel, as a file manager would.
//
// It runs on a thread of its own with its own display connection, so it
// keeps answering the target's data requests while the test waits for
// something else; every call below posts to that thread and waits (bounded)
// for the answer. Any thread may call; a call made while another waits for
// the target (a release of held data during a drop) runs meanwhile.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace wynd::testing {

class XdndSource {
public:
    // What the drag carries: the data of one type ("text/uri-list", "text/plain").
    struct Offer {
        std::string type;
        std::string data;
    };
    // The target's XdndStatus, or its XdndFinished.
    struct Answer {
        bool accepted = false;
        std::string action;  // the atom's name ("XdndActionCopy"), empty for None
    };

    // Each step waits at most `step_timeout` for the target.
    explicit XdndSource(std::chrono::milliseconds step_timeout = std::chrono::seconds(10));
    ~XdndSource();
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    // False (with the reason in `error()`) when the display could not be opened.
    bool started() const;
    std::string error() const;

    // Waits until `target` (an X window id) is viewable and XDND-aware, takes
    // the XdndSelection and sends XdndEnter with the offered types.
    Status enter(unsigned long target, std::vector<Offer> offers);
    // Sends XdndPosition at the root point of (x, y), in X pixels from the
    // target's top left corner, and waits for its XdndStatus.
    Result<Answer> move(int x, int y);
    // Sends XdndLeave; the drag is over.
    Status leave();
    // Sends XdndDrop and waits for XdndFinished, serving the data meanwhile.
    Result<Answer> drop();

    // A slow source: the target's data requests wait unanswered from
    // `hold_data` until `release_data`, which answers them in order.
    Status hold_data();
    Status release_data();

    // The types the target asked for through the selection, in order
    // ("TARGETS" included), since the source was made.
    std::vector<std::string> requests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    // Runs `task` on the source's thread and returns its result.
    Status call(std::function<Status()> task);
};

// The file:// URI of an absolute path, every byte outside the unreserved set
// and "/" percent-encoded.
std::string file_uri(const std::string& path);

}  // namespace wynd::testing
