#pragma once
// Native glass behind islands: translucent views at the rectangles of the
// islands that asked for it, behind each frame's page.

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::islands {
class Host;
}

namespace wynd::islands::glass {

// The identifier of the island glass views in a frame window.
inline constexpr const char* identifier = "wynd.island-glass";

// Fixed once per process: off when WYND_NATIVE_GLASS is exactly "0".
bool enabled();

// Places, moves, reshapes and removes the glass views of every frame so that
// there is one per glass rectangle, in rectangle order, reusing the views
// already there. Main thread only ("Island glass must be placed on the main
// thread"), island lock held.
Status apply(const shell::AppHandle& app, const Host& host);

}  // namespace wynd::islands::glass
