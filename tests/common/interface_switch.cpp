// Every test program hands the interface switch's view down to the modules
// below it, as the application's entry does, so their page checks and their
// reads of the current interface work however the test built its
// application.
#include "interface/skin/own_page.hpp"
#include "runtime/interface_switch.hpp"

namespace {

const bool installed = [] {
    wynd::set_interface_switch(wynd::skin::interface_switch_view());
    return true;
}();

}  // namespace
