#include "updates/install_location/gate.hpp"


#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "app/startup_alert/choose.hpp"
#include "base/log.hpp"

namespace wynd::install_location {

bool requires_installation(const std::filesystem::path& bundle) {
    std::vector<std::filesystem::path> roots{"/Volumes"};
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_name != nullptr) {
        roots.push_back(std::filesystem::path("/media") / user->pw_name);
        roots.push_back(std::filesystem::path("/run/media") / user->pw_name);
    }
    return requires_installation(bundle, roots);
}

bool requires_installation(const std::filesystem::path& bundle, const std::vector<std::filesystem::path>& roots) {
    for (const auto& root : roots) {
        auto it = bundle.begin();
        bool inside = bundle.is_absolute();
        for (auto r = root.begin(); inside && r != root.end(); ++r, ++it) {
            if (it == bundle.end() || *it != *r) inside = false;
        }
        if (inside) return true;
    }
    for (const auto& part : bundle) {
        if (part == "AppTranslocation") return true;
    }
    return false;
}

namespace {

// Opens the installed copy; when that fails, says so and reveals it.
void open_installed_or_reveal(const Services& s, const std::filesystem::path& installed,
                              const std::string& name) {
    if (s.open_installed(installed)) return;
    startup_alert::choose("Couldn\u2019t open " + name,
                          "Open Applications and try opening it again.", {"Open Applications"}, true);
    s.reveal(installed);
}

}  // namespace

bool run_gate(const Services& s) {
    const auto bundle = s.running_bundle();
    if (!bundle) return true;
    if (!requires_installation(*bundle)) return true;

    const auto origin = s.untranslocated(*bundle);
    const auto volume = s.disk_image_volume(origin);
    const std::string name = origin.stem().string();
    const auto installed = s.installed_copy(origin);
    if (name.empty() || !installed) return true;

    const auto requirement = s.designated_requirement();

    if (s.running_at(*installed)) {
        open_installed_or_reveal(s, *installed, name);
        return false;
    }

    if (s.newer_installed(origin, *installed)) {
        const auto choice = startup_alert::choose("You have a newer version of " + name,
                                                  "Open the copy in Applications to keep working.",
                                                  {"Open " + name, "Quit"}, true);
        if (choice == 0) open_installed_or_reveal(s, *installed, name);
        return false;
    }

    std::string detail = "Put " + name + " in Applications so it can update and keep the permissions you give it.";
    if (s.exists_no_follow(*installed)) {
        detail += "\n\nThis replaces the copy of " + name + " already in Applications.";
    }
    const auto choice = startup_alert::choose("Move " + name + " to Applications", detail,
                                              {"Move to Applications", "Quit"}, true);
    if (choice != 0) return false;

    const std::string manual =
        "Drag " + name + " to the Applications folder in Finder, then open it from Applications.";
    if (!s.applications_writable()) {
        startup_alert::choose("Drag " + name + " to Applications",
                              "Your account needs an administrator\u2019s permission to add apps. " + manual +
                                  " Enter an administrator\u2019s name and password if macOS asks.",
                              {"Open Finder"}, true);
        s.show_manual_install(origin);
        return false;
    }

    Status moved = base::ok();
    if (!requirement) {
        moved = base::fail(requirement.error());
    } else if (auto copied = s.copy_to_applications(origin, name, *requirement); !copied) {
        moved = base::fail(copied.error());
    } else {
        moved = s.start_relaunch_script(volume, name, *copied);
    }
    if (moved) return false;  // the script finishes the move once this process ends

    base::write_stderr("Could not install " + name + ": " + moved.error() + "\n");
    startup_alert::choose("Couldn\u2019t move " + name + " to Applications", manual, {"Open Finder"}, true);
    s.show_manual_install(origin);
    return false;
}

}  // namespace wynd::install_location
