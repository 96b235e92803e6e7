#pragma once
// The operating system's version as the desktop reports it: the version gate
// at start refuses a system older than the supported one.
//
// The desktop the application runs on provides it
// (shell::Facilities::os_version); modules reach it through the application
// handle (app.facilities().os_version). The Linux desktops stand in for a
// supported macOS: the GTK desktop answers 15.0; the headless desktop answers
// from its state (15.0 unless a test or WYND_HEADLESS_OS_VERSION sets another).

namespace wynd::platform {

struct OsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;

    friend bool operator==(const OsVersion&, const OsVersion&) = default;
};

class OsVersionFacts {
public:
    virtual ~OsVersionFacts() = default;

    // The version of the running system. Any thread. A desktop that cannot
    // tell answers the oldest supported version (15.0).
    virtual OsVersion current() const = 0;
};

}  // namespace wynd::platform
