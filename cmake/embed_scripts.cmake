# Writes OUTPUT, a C++ source defining wynd::bootstrap::piece(name) over the
# files in INPUTS (a list of .js paths), each kept byte for byte in a raw
# string literal and looked up by its file name without the extension.
set(delimiter "WYNDJS")
set(body "")
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME_WE)
  file(READ ${input} text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} contains the embedding delimiter")
  endif()
  string(APPEND body "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from src/main/bootstrap/js by cmake/embed_scripts.cmake; do not edit.
#include \"main/bootstrap/pieces.hpp\"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace wynd::bootstrap {
namespace {
constexpr std::pair<std::string_view, std::string_view> kPieces[] = {
${body}};
}  // namespace

std::string_view piece(std::string_view name) {
    for (const auto& [key, text] : kPieces) {
        if (key == name) return text;
    }
    std::fprintf(stderr, \"Wynd has no bootstrap piece named %.*s\\n\", static_cast<int>(name.size()), name.data());
    std::abort();
}
}  // namespace wynd::bootstrap
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
