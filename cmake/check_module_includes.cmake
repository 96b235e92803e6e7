# Modules never include a backend header: they reach the desktop through the
# shell's interfaces (shell::Backend, the facility interfaces in
# src/platform/) and the application handle, so a module builds and runs the
# same on every desktop and headless runs never depend on GTK.
#
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_module_includes.cmake
#
# Scans every source and header under <tree>/src except src/backends/ and
# fails naming each file and line that includes "backends/..." (also as a
# relative path).
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set.")
endif()
file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cc)
list(FILTER files EXCLUDE REGEX "/src/backends/")
set(offenders "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([./]*/)?backends/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    string(STRIP "${line}" line)
    string(APPEND offenders "  ${shown}: ${line}\n")
  endforeach()
endforeach()
if(offenders)
  message(FATAL_ERROR "Modules include backend headers (reach the desktop through the application handle instead):\n${offenders}")
endif()
