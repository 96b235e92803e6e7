#pragma once
// Whether the maker-service stub is on (developer simulation).
namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_simulate {

// True when the environment variable WYND_MARLO_STUB is set and begins with
// "1". (A saved stub choice will take precedence once the developer
// simulation menu exists.)
bool stub_on(const shell::AppHandle& app);

}  // namespace wynd::marlo_simulate
