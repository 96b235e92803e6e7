#include "app/app_swap/app_swap.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>

namespace wynd::app_swap {
namespace {

constexpr std::string_view kFlag = "--swap-paths";

void log_notice(const std::string& text) {
  // A text with a NUL byte would be cut short by syslog; it is not logged.
  if (text.find('\0') != std::string::npos) return;
  openlog("wynd-desktop", LOG_PID, LOG_USER);
  syslog(LOG_NOTICE, "%s", text.c_str());
  closelog();
}

}  // namespace

std::expected<void, std::string> swap(std::string_view a, std::string_view b) {
  if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("A path holds a NUL byte."));
  }
  const std::string first(a);
  const std::string second(b);
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  return {};
}

std::optional<int> command_main(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr || std::string_view(argv[1]) != kFlag) return std::nullopt;
  if (argc != 4) {
    std::fprintf(stderr, "%s takes two paths.\n", kFlag.data());
    return 1;
  }
  const std::string_view a = argv[2];
  const std::string_view b = argv[3];
  auto swapped = swap(a, b);
  const std::string outcome = swapped ? std::string("swapped") : "failed: " + swapped.error();
  log_notice("Wynd " + std::string(kFlag) + " " + std::string(a) + " " + std::string(b) + ": " + outcome);
  if (!swapped) {
    std::fprintf(stderr, "%s\n", swapped.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace wynd::app_swap
