#pragma once
// The system's dictation: asks the key window's responders to start
// dictating into the focused text field.
//
// The desktop the application runs on provides it
// (shell::Facilities::dictation); modules reach it through the application
// handle (app.facilities().dictation). The default answers as a desktop without
// dictation: no responder takes it. Linux has no system dictation, so the GTK
// desktop keeps the default.

namespace wynd::platform {

class Dictation {
public:
    virtual ~Dictation() = default;

    // Main thread only: sends the start of dictation along the key window's
    // responders; answers whether one of them took it.
    virtual bool start() { return false; }
};

}  // namespace wynd::platform
