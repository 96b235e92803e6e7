#pragma once
// A drop target for tests under Xvfb that saves what it is dropped as a
// file by XDS (XdndDirectSave0), as a file manager's folder window does: a
// window of its own on its own display connection and thread, speaking XDND
// (version 5). At the drop it reads the name the source proposes, puts the
// file: URI of that name in `folder` on the source window's property, asks
// for the XdndDirectSave0 target, and finishes the drop as a copy.

#include <memory>
#include <string>

namespace wynd::testing {

class XdsTarget {
public:
    explicit XdsTarget(std::string folder);
    ~XdsTarget();
    XdsTarget(const XdsTarget&) = delete;
    XdsTarget& operator=(const XdsTarget&) = delete;

    // The window (0 when the display could not be opened).
    unsigned long window() const;
    // The source's answer to the save ("S", "E", …), once it came; "" until.
    std::string answer() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace wynd::testing
