# One GoogleTest program per folder under tests/. Labels:
#   unit        - in-process tests against the headless backend
#   process     - whole processes (the desktop, the runtime stand-in)
#   gtk         - real windows under Xvfb with WebKitGTK
#   slow        - tests named *Slow* (multi-GiB files, waits on real time limits),
#                 kept out of the unit and process labels so `-L unit` stays fast
find_package(GTest REQUIRED)
include(GoogleTest)

# A stand-in for the desktop's tools (gio, gdbus, gtk-launch, open): it logs
# its arguments and sleeps or exits as the test tells it.
add_executable(wynd_record_tool ${PROJECT_SOURCE_DIR}/tests/tools/record_tool.cpp)
target_link_libraries(wynd_record_tool PRIVATE nlohmann_json::nlohmann_json)

# A stand-in for the screen capture tool: it records its arguments and does
# what the test's scenario file says.
add_executable(wynd_capture_tool ${PROJECT_SOURCE_DIR}/tests/tools/capture_tool.cpp)
target_link_libraries(wynd_capture_tool PRIVATE nlohmann_json::nlohmann_json)

# An X11 client the window-list tests drive over its standard input.
if(TARGET wynd_backend_gtk)
  add_executable(wynd_x11_windows ${PROJECT_SOURCE_DIR}/tests/tools/x11_windows.cpp)
  target_link_libraries(wynd_x11_windows PRIVATE PkgConfig::GTK)
endif()

# Support sources several programs share, compiled once: the offline update
# service every program starts with and the upward hooks every program
# installs (an object library, so their start-up objects are linked in
# though nothing refers to them).
add_library(wynd_test_offline OBJECT ${PROJECT_SOURCE_DIR}/tests/common/offline_update_service.cpp
  ${PROJECT_SOURCE_DIR}/tests/common/upward_hooks.cpp)
# What the test sources see of the build: the folders and the stand-in tools.
set(WYND_TEST_DEFINITIONS
  WYND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  WYND_BUNDLE_DIR="${WYND_BUNDLE_DIR}"
  WYND_BINARY_DIR="${PROJECT_BINARY_DIR}"
  WYND_RECORD_TOOL="$<TARGET_FILE:wynd_record_tool>"
  WYND_CAPTURE_TOOL="$<TARGET_FILE:wynd_capture_tool>")
foreach(support wynd_test_offline)
  target_include_directories(${support} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${support} PRIVATE ${WYND_TEST_DEFINITIONS})
  target_link_libraries(${support} PRIVATE wynd_core)
endforeach()

# Like the libraries, each program compiles its folder's sources in batches
# (WYND_UNITY_BUILD), so the headers every test includes are parsed once per
# batch. Names at file level, in anonymous namespaces too, must therefore be
# unique in a folder, or sit in a namespace of the file's own. Files that include X11's headers, whose macros (None,
# Status, Bool) break code that comes after them, are compiled alone.
# Batches of 8 took less than half the CPU time of compiling the files one by
# one; batches of 16 about a fifth less again, but with more names to keep
# apart.
set(WYND_TEST_UNITY_BATCH 8)

# A test folder sits at the top of tests/ or, like the sources it tests, in
# a group's folder (tests/interface/menu/); it is a program of its own either
# way, named after the folder.
file(GLOB WYND_TEST_DIRS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/* ${PROJECT_SOURCE_DIR}/tests/*/*)
foreach(dir ${WYND_TEST_DIRS})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  if(name STREQUAL "support")
    continue()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/support/*.cpp)
  if(NOT sources)
    continue()
  endif()
  if(name STREQUAL "gtk" AND NOT TARGET wynd_backend_gtk)
    continue()
  endif()
  if(name STREQUAL "gtk")
    # Whole-process tests on a display run this program as the desktop.
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/integration/support/startup_entry.cpp)
  endif()
  set(target test_${name})
  add_executable(${target} ${sources})
  if(WYND_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WYND_TEST_UNITY_BATCH})
    foreach(src ${sources})
      file(STRINGS ${src} uses_x11 REGEX "#include (<(X11/|gdk/gdkx\\.h)|\"gtk/support/x_(toplevels|desktop)\\.hpp\")")
      if(uses_x11)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Every program starts with the updater pointed at a refusing loopback
  # origin, so no test reaches the real update service.
  target_link_libraries(${target} PRIVATE wynd_test_offline
    ${WYND_BACKENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(name STREQUAL "gtk")
    target_link_libraries(${target} PRIVATE wynd_backend_gtk)
    target_compile_definitions(${target} PRIVATE WYND_X11_WINDOWS="$<TARGET_FILE:wynd_x11_windows>")
    add_dependencies(${target} wynd_x11_windows)
    if(TARGET wynd-screencapture)
      add_dependencies(${target} wynd-screencapture)
    endif()
    if(XTEST_FOUND)
      target_link_libraries(${target} PRIVATE PkgConfig::XTEST)
      target_compile_definitions(${target} PRIVATE WYND_HAVE_XTEST=1)
    endif()
    if(ATSPI_FOUND)
      target_link_libraries(${target} PRIVATE PkgConfig::ATSPI)
      target_compile_definitions(${target} PRIVATE WYND_HAVE_ATSPI=1)
    endif()
  endif()
  # tests/common/http_client.hpp calls libcurl itself; the picture fixtures
  # write PNG and TIFF files with the libraries themselves, and the archive
  # and digest fixtures use libarchive and libcrypto.
  target_link_libraries(${target} PRIVATE CURL::libcurl PNG::PNG TIFF::TIFF PkgConfig::ARCHIVE OpenSSL::Crypto)
  target_compile_definitions(${target} PRIVATE ${WYND_TEST_DEFINITIONS})
  add_dependencies(${target} wynd-desktop wynd_bundle wynd_record_tool wynd_capture_tool)
  if(name STREQUAL "integration")
    set(label process)
  elseif(name STREQUAL "gtk")
    set(label gtk)
  else()
    set(label unit)
  endif()
  if(label STREQUAL "gtk")
    # Tests that watch the keyboard focus run alone: a window that another
    # test maps on the same X display can take the focus from theirs. So do
    # tests that take a screenshot of the display: other tests' windows
    # would be in the picture. And so do tests that drive the display's one
    # pointer (drags and clicks): two at once would move it under each other.
    # And so do tests that own or read the display's one clipboard (copies
    # and clipboard reads): another test's copy would replace what they own.
    # And so do tests that picture a window found in the display's window
    # list: other tests' windows coming, going and restacking change it.
    # And so do tests of global shortcuts and key bindings, which grab keys
    # on the display's root window and press them on its one keyboard: two
    # at once would grab the same keys or hold modifiers under each other.
    # And so do tests that read whether a window is covered: another test's
    # window mapped over theirs covers it.
    set(alone "*Focus*:*Screenshot*:*Drag*:*Click*:*Clipboard*:*Copy*:*Picture*:*Shortcut*:*Binding*:*Covered*")
    gtest_discover_tests(${target} TEST_FILTER "-${alone}"
      PROPERTIES LABELS ${label}
      DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${target} TEST_FILTER "${alone}"
      PROPERTIES LABELS ${label} RUN_SERIAL TRUE
      DISCOVERY_TIMEOUT 60)
  else()
    # CTest starts the costliest tests first; on a fresh build folder, with
    # no times from earlier runs, that is the cost given here: the slow
    # tests, then the whole processes, so that the short unit tests fill the
    # end of the run instead of one long test finishing alone.
    if(label STREQUAL "process")
      set(cost 10)
    else()
      set(cost 1)
    endif()
    gtest_discover_tests(${target} TEST_FILTER "-*Slow*"
      PROPERTIES LABELS ${label} COST ${cost}
      DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${target} TEST_FILTER "*Slow*"
      PROPERTIES LABELS slow TIMEOUT 1200 COST 100
      DISCOVERY_TIMEOUT 60)
  endif()
endforeach()

include(${PROJECT_SOURCE_DIR}/cmake/node_references.cmake)

# The rule that modules never include backend headers, checked on every test
# run; the second test shows that the check names an offending file.
add_test(NAME ModuleRules.NoModuleIncludesABackendHeader
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake)
set(WYND_INCLUDE_RULE_SAMPLE ${PROJECT_BINARY_DIR}/include-rule-sample)
file(WRITE ${WYND_INCLUDE_RULE_SAMPLE}/src/shell/fine.cpp "#include \"shell/app.hpp\"\n")
file(WRITE ${WYND_INCLUDE_RULE_SAMPLE}/src/backends/headless/fine.cpp "#include \"backends/headless/impl.hpp\"\n")
file(WRITE ${WYND_INCLUDE_RULE_SAMPLE}/src/app/opener/opener.cpp "#include <string>\n  #  include \"../backends/gtk/gtk_desktop.hpp\"\n")
add_test(NAME ModuleRules.TheCheckNamesAModuleThatIncludesABackendHeader
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WYND_INCLUDE_RULE_SAMPLE} -P ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake)
# A folder that includes one the table does not allow is named with the
# file, the line and the edge.
set(WYND_EDGE_RULE_SAMPLE ${PROJECT_BINARY_DIR}/include-edge-sample)
file(WRITE ${WYND_EDGE_RULE_SAMPLE}/src/base/fine.cpp "#include \"base/json.hpp\"\n#include <nlohmann/json.hpp>\n")
file(WRITE ${WYND_EDGE_RULE_SAMPLE}/src/main/fine.cpp "#include \"base/json.hpp\"\n")
file(WRITE ${WYND_EDGE_RULE_SAMPLE}/src/base/upward.cpp "#include <string>\n#include \"main/dispatch/command_table.hpp\"\n")
add_test(NAME ModuleRules.TheCheckNamesAnIncludeBetweenFoldersTheTableRefuses
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WYND_EDGE_RULE_SAMPLE} -P ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake)
set_tests_properties(ModuleRules.TheCheckNamesAnIncludeBetweenFoldersTheTableRefuses PROPERTIES
  PASS_REGULAR_EXPRESSION "src/base/upward.cpp: #include \"main/dispatch/command_table\\.hpp\" \\(base may not include main\\)")
# The groups are layered: an include of a group above is named with the
# file, the include and the two groups.
set(WYND_LAYER_RULE_SAMPLE ${PROJECT_BINARY_DIR}/include-layer-sample)
file(WRITE ${WYND_LAYER_RULE_SAMPLE}/src/interface/menu/menu.hpp "#pragma once\n")
file(WRITE ${WYND_LAYER_RULE_SAMPLE}/src/runtime/desktop.cpp "#include \"interface/menu/menu.hpp\"\n")
add_test(NAME ModuleRules.TheCheckNamesAnIncludeOfAGroupAbove
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WYND_LAYER_RULE_SAMPLE} -P ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake)
set_tests_properties(ModuleRules.TheCheckNamesAnIncludeOfAGroupAbove PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "src/runtime/desktop.cpp: #include \"interface/menu/menu\\.hpp\" \\(runtime may not include interface, a group above it\\)")
# main/ is the top of the tree: a module that includes it is named with the
# file and the line of every such include (main/ including itself is fine).
set(WYND_TOP_RULE_SAMPLE ${PROJECT_BINARY_DIR}/include-top-sample)
file(WRITE ${WYND_TOP_RULE_SAMPLE}/src/main/entry.cpp "#include \"main/entry.hpp\"\n")
file(WRITE ${WYND_TOP_RULE_SAMPLE}/src/interface/menu/menu.cpp
  "#include \"interface/menu/menu.hpp\"\n#include \"main/entry.hpp\"\nint a[2]; int b;\n\n  #  include \"main/startup/setup.hpp\"\n")
add_test(NAME ModuleRules.TheCheckNamesAModuleThatIncludesMain
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WYND_TOP_RULE_SAMPLE} -P ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake)
set_tests_properties(ModuleRules.TheCheckNamesAModuleThatIncludesMain PROPERTIES
  PASS_REGULAR_EXPRESSION "src/interface/menu/menu.cpp:2: #include \"main/entry\\.hpp\"\n +src/interface/menu/menu.cpp:5: #  include \"main/startup/setup\\.hpp\"")
set_tests_properties(ModuleRules.NoModuleIncludesABackendHeader ModuleRules.TheCheckNamesAModuleThatIncludesABackendHeader
  ModuleRules.TheCheckNamesAnIncludeBetweenFoldersTheTableRefuses ModuleRules.TheCheckNamesAModuleThatIncludesMain
  PROPERTIES LABELS unit)
set_tests_properties(ModuleRules.TheCheckNamesAModuleThatIncludesABackendHeader PROPERTIES
  PASS_REGULAR_EXPRESSION "src/app/opener/opener.cpp: #  include \"\\.\\./backends/gtk/gtk_desktop\\.hpp\"")
