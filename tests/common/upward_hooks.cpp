// Every test and benchmark program installs the calls modules make into
// modules above them, as the application's entry does, so a module's page
// checks, its reads of the current interface and its calls upward work
// however the program built its application.
#include "main/hooks.hpp"

namespace {

const bool installed = [] {
    wynd::install_upward_hooks();
    return true;
}();

}  // namespace
