#pragma once
// Presence facts: for the main window (`window`, surface "expanded") and the
// overlay (`overlay`, surface "compact"), each change between shown, hidden,
// focused and blurred as one line on the runtime's input. The last state
// written per surface is kept, so only changes are sent. The lines of one
// change are written together or not at all, and a change the runtime could
// not take at once is sent again by the next note.

#include <string>
#include <string_view>
#include <vector>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::presence_telemetry {

// Reads the surface `label`'s window and sends what changed since the last
// written line. Nothing while the runtime is starting; labels other than
// `window` and `overlay` are ignored. Any thread; the window is asked
// through the main thread before the presence lock is taken.
void note(const shell::AppHandle& app, const std::string& label);

// Forgets both surfaces' states and notes `overlay`, then `window`, so a
// newly started runtime gets the whole presence.
void resume(const shell::AppHandle& app);

// The first call installs the observers of the application's activity and
// of windows being minimized (each change notes `overlay`, then `window`,
// from a main-thread task); every call then notes `overlay`, then `window`.
void observe(const shell::AppHandle& app);

// The actions a note sends for a surface whose last written state is `last`
// ("unknown", "hidden", "shown", "focused", "blurred") and whose presence is
// now `now` ("hidden", "shown" without focus, "focused"), in order.
std::vector<std::string_view> changes(std::string_view last, std::string_view now);

// The line's text (without LF): {"fact":{"action":…,"surface":…},"type":"presence"}.
std::string line(std::string_view action, std::string_view surface);

}  // namespace wynd::presence_telemetry
