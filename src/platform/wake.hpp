#pragma once
// The wake facility: the desktop tells the application that the computer
// woke from sleep.
//
// The desktop the application runs on provides it (shell::Facilities::wake);
// modules reach it through the application handle (app.facilities().wake).

#include <functional>

namespace wynd::platform {

class Wake {
public:
    virtual ~Wake() = default;

    // Adds `listener`, called once after every wake from sleep for the life
    // of the desktop, on a thread of the desktop's choosing (not
    // necessarily the main thread): it must only hand work elsewhere. Any
    // thread. The default is a desktop that never reports a wake.
    virtual void observe(std::function<void()> listener) { (void)listener; }
};

}  // namespace wynd::platform
