// What a backend without its own activity, privacy or notification centre facility hands out: the
// facilities' defaults, one shared instance each (they keep no state).

#include "shell/backend.hpp"

namespace wynd::shell {

platform::Activity& Backend::activity() {
    static platform::Activity without;
    return without;
}

platform::Dictation& Backend::dictation() {
    static platform::Dictation without;
    return without;
}

platform::Wake& Backend::wake() {
    static platform::Wake without;
    return without;
}

platform::Privacy& Backend::privacy() {
    static platform::Privacy without;
    return without;
}

platform::NotificationCenter& Backend::notification_center() {
    static platform::NotificationCenter without;
    return without;
}

}  // namespace wynd::shell
