// Every test program asks the interface switch which page is calling, as the
// application's entry arranges it, so a module's commands run their page
// checks however the test built its application.
#include "interface/skin/own_page.hpp"
#include "runtime/page_checks.hpp"

namespace {

const bool installed = [] {
    wynd::set_page_checks(wynd::skin::own_page_checks());
    return true;
}();

}  // namespace
