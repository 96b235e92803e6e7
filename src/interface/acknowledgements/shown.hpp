#pragma once
// Whether the main window's page shows its acknowledgements. The page tells
// it with `acknowledgements_shown`; the main window's close request reads and
// clears it, so that closing first closes the acknowledgements.
#include <atomic>

namespace wynd::acknowledgements {

// Written with release ordering, read with acquire ordering.
extern std::atomic<bool> SHOWN;

}  // namespace wynd::acknowledgements
