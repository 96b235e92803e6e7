#pragma once
// How long a test waits in real time for something a working program does
// promptly (a child's ready line, an answer, a process ending). Only a broken
// program reaches it; a loaded machine (CI on two cores, another suite
// running beside this one) starts processes many times slower than an idle
// one, so the bound is generous.
#include <chrono>

namespace wynd::testing {

inline constexpr std::chrono::seconds patience{60};

}  // namespace wynd::testing
