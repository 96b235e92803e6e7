// Page URLs and command names are chosen by pages: the grant check must read
// any text without crashing, and a refusal always names the command as sent.
// Input: command, window label and URL separated by '\n'.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context/access_check.hpp"
#include "context/page_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = input.find('\n');
    const auto command = input.substr(0, first);
    std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    const auto second = rest.find('\n');
    const auto window = rest.substr(0, second);
    const auto url = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    (void)wynd::context::read_page_url(url);
    const auto refusal = wynd::context::check_call(command, window, url);
    if (refusal && refusal->find(command) == std::string::npos) __builtin_trap();
    return 0;
}
