# Writes OUTPUT, a C++ source defining <NAMESPACE>::<FUNCTION>(name) (declared
# in HEADER) over the files in INPUTS (a list of .js paths), each kept byte
# for byte in a raw string literal and looked up by its file name without the
# extension. FOLDER names the source folder in the generated comment and in
# the message of an unknown name.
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
"// Generated from ${FOLDER} by cmake/embed_scripts.cmake; do not edit.
#include \"${HEADER}\"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ${NAMESPACE} {
namespace {
constexpr std::pair<std::string_view, std::string_view> kPieces[] = {
${body}};
}  // namespace

std::string_view ${FUNCTION}(std::string_view name) {
    for (const auto& [key, text] : kPieces) {
        if (key == name) return text;
    }
    std::fprintf(stderr, \"Wynd has no script in ${FOLDER} named %.*s\\n\", static_cast<int>(name.size()), name.data());
    std::abort();
}
}  // namespace ${NAMESPACE}
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
