#pragma once
// The newer-store alert: its texts and buttons, and what each button does.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/refusal.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::newer_store {

inline constexpr const char* ALERT_TITLE = "This version of Wynd is out of date";

struct Choice {
    enum class Kind { update, open_other_copy, show_files, try_opening_anyway, quit };
    Kind kind = Kind::quit;
    std::filesystem::path bundle;  // open_other_copy only
    friend bool operator==(const Choice&, const Choice&) = default;
};

struct AlertPlan {
    std::string detail;  // headline, need, "Nothing has been changed."
    std::vector<std::pair<std::string, Choice>> buttons;

    std::vector<std::string> titles() const;
    // The choice of an alert answer; anything but a button's index quits.
    Choice choice_at(std::size_t index) const;
};

// The texts and buttons for `refusal`. "Open Wynd …" only with an other copy
// and a headline that names the saving version; "Try opening anyway" only in
// a development build and with a `history`.
AlertPlan compose(const Refusal& refusal, const std::optional<std::filesystem::path>& other_copy,
                  bool development_build);

// The folder "Show files" opens: the refusal's `files` made canonical when
// it is an absolute path to an existing directory that is not an application bundle (a name
// ending in ".app"); otherwise the home folder from HOME; none when HOME is
// unset or not an absolute path.
std::optional<std::filesystem::path> folder_to_show(const std::optional<std::string>& files);

// `path` (absolute) as a file:// URL, bytes outside the unreserved set and
// "/" percent-encoded.
std::string file_url(const std::filesystem::path& path);

}  // namespace wynd::newer_store
