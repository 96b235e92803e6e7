#pragma once
// The desktop's on-screen window list, front to back.

#include "window_list/row.hpp"
