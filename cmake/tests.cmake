# One GoogleTest program per folder under tests/. Labels:
#   unit        - in-process tests against the headless backend
#   process     - whole processes (the desktop, the runtime stand-in)
#   gtk         - real windows under Xvfb with WebKitGTK
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB WYND_TEST_DIRS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)
foreach(dir ${WYND_TEST_DIRS})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/support/*.cpp)
  if(NOT sources)
    continue()
  endif()
  if(name STREQUAL "gtk" AND NOT TARGET wynd_backend_gtk)
    continue()
  endif()
  set(target test_${name})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${WYND_BACKENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(name STREQUAL "gtk")
    target_link_libraries(${target} PRIVATE wynd_backend_gtk)
  endif()
  target_compile_definitions(${target} PRIVATE
    WYND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    WYND_BUNDLE_DIR="${WYND_BUNDLE_DIR}"
    WYND_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(${target} wynd-desktop wynd_bundle)
  if(name STREQUAL "integration")
    set(label process)
  elseif(name STREQUAL "gtk")
    set(label gtk)
  else()
    set(label unit)
  endif()
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60)
endforeach()

include(${PROJECT_SOURCE_DIR}/cmake/node_references.cmake)
