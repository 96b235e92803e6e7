# Precompiled headers: the JSON library, GoogleTest, Boost.URL, GTK and
# WebKit and the standard headers nearly every unit includes are parsed once
# per group of targets that share their compile flags, not once per source.
# A precompiled header only serves units compiled with the flags it was made
# with, so there is one per group:
#   the system's libraries (the foundation's, which the other libraries,
#   the headless backend and the executable reuse)
#   the GTK desktop's objects (position-independent, GTK's flags)
#   the test programs (one header, made by wynd_tests_pch)
#   the GTK tests (GTK's flags)
#   the benchmarks and fuzz replay programs reuse the foundation's
# Off by default: with g++ 12 at -O2 -g, loading a header of this size
# (106 MB for the standard headers alone, 176 MB with JSON and Boost.URL)
# costs each unit 3-6 s of CPU, about what parsing the headers costs, and
# most of a unit's time goes to instantiating and compiling JSON code, which
# a precompiled header does not save. Measured over 16 of wynd_core's units:
# 190 s CPU without, 238 s with (plus making the header). Units include what
# they use either way.
option(WYND_PCH "Use precompiled headers" OFF)
if(NOT WYND_PCH)
  return()
endif()

# Standard headers that most units include.
set(WYND_PCH_STD
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint>
  <cstdlib> <cstring> <deque> <expected> <filesystem> <fstream> <functional>
  <future> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <utility> <variant> <vector>)

target_precompile_headers(wynd_foundation PRIVATE ${WYND_PCH_STD} <nlohmann/json.hpp> <boost/url.hpp>)
foreach(target ${WYND_LIBRARIES} wynd_backend_headless wynd-desktop)
  if(NOT target STREQUAL "wynd_foundation")
    target_precompile_headers(${target} REUSE_FROM wynd_foundation)
  endif()
endforeach()

if(TARGET wynd_backend_gtk_objects)
  target_precompile_headers(wynd_backend_gtk_objects PRIVATE
    ${WYND_PCH_STD} <nlohmann/json.hpp> <gtk/gtk.h> <webkit2/webkit2.h>)
endif()

# The programs. A precompiled header is used only with the macros it was made
# with: GoogleTest's targets define some, so the tests have their own header
# (made by wynd_tests_pch, which links what they link), and the benchmarks and
# fuzz replay programs, which do not link GoogleTest, reuse the foundation's.
get_property(_wynd_targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
set(_wynd_tests "")
foreach(target ${_wynd_targets})
  if(target STREQUAL "test_gtk")
    target_precompile_headers(test_gtk PRIVATE
      ${WYND_PCH_STD} <nlohmann/json.hpp> <gtest/gtest.h> <gtk/gtk.h>)
  elseif(target MATCHES "^test_")
    list(APPEND _wynd_tests ${target})
  elseif(target MATCHES "^(bench|fuzz)_" AND NOT WYND_LIBFUZZER)
    target_precompile_headers(${target} REUSE_FROM wynd_foundation)
  endif()
endforeach()

if(_wynd_tests)
  set(_stub ${WYND_GENERATED_DIR}/tests_pch.cpp)
  file(CONFIGURE OUTPUT ${_stub} CONTENT "// Makes the test programs' precompiled header.\n")
  add_library(wynd_tests_pch OBJECT ${_stub})
  target_link_libraries(wynd_tests_pch PRIVATE ${WYND_BACKENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(wynd_tests_pch PRIVATE ${WYND_PCH_STD} <nlohmann/json.hpp> <gtest/gtest.h>)
  foreach(target ${_wynd_tests})
    target_precompile_headers(${target} REUSE_FROM wynd_tests_pch)
  endforeach()
endif()
