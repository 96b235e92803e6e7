#pragma once
// Tests that open windows need an X display; without one (DISPLAY unset or
// empty) they skip. Run them under xvfb-run.

#include <cstdlib>

#include <gtest/gtest.h>

namespace wynd::testing {

// The display DISPLAY names, or nullptr when there is none.
inline const char* x_display_name() {
    const char* name = std::getenv("DISPLAY");
    return name && *name ? name : nullptr;
}

}  // namespace wynd::testing

// Skips the test when there is no X display. GTEST_SKIP returns from the
// function it is written in, so this goes in the test body or in SetUp.
#define WYND_SKIP_WITHOUT_DISPLAY()                 \
    if (::wynd::testing::x_display_name()) {        \
    } else                                          \
        GTEST_SKIP() << "no X display (run under xvfb-run)"
