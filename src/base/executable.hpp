#pragma once
// The path of this process's executable, read once.
//
// An update exchanges the application bundle while the process runs; from
// then on /proc/self/exe names the old tree moved aside (and "(deleted)" once
// it is removed). Everything that looks for the bundle, its tools or the
// executable to start again asks here instead, so it keeps the path the
// process was started from. The entry reads it first thing.

#include <filesystem>
#include <optional>

namespace wynd::base {

// The executable's absolute path as /proc/self/exe named it on the first
// call (the entry makes that call at start); none when it could not be read.
// Any thread.
const std::optional<std::filesystem::path>& executable_path();

}  // namespace wynd::base
