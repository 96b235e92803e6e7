# Benchmarks: one program per bench/*.cpp. Speed and memory goals live here,
# never in the tests.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB WYND_BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  # Like the tests, every benchmark installs the upward hooks at start-up
  # (an object library, so its start-up object is linked in though nothing
  # refers to it), so the page checks it drives are the real ones.
  add_library(wynd_bench_hooks OBJECT ${PROJECT_SOURCE_DIR}/tests/common/upward_hooks.cpp)
  target_link_libraries(wynd_bench_hooks PRIVATE wynd_core)
  foreach(src ${WYND_BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    if(name STREQUAL "screencapture_tool" AND NOT TARGET wynd-screencapture)
      continue()  # a build without the X11 desktop has no tool to measure
    endif()
    add_executable(bench_${name} ${src})
    # Some benchmarks build their archives and digests with libarchive and
    # libcrypto themselves; the desktop opens them only when it needs them.
    target_link_libraries(bench_${name} PRIVATE wynd_bench_hooks ${WYND_BACKENDS} benchmark::benchmark PkgConfig::ARCHIVE
      OpenSSL::Crypto)
    # The test fixtures (a local HTTPS server, minisign keys) serve some benchmarks too.
    target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
    if(name STREQUAL "annotate")
      # Beside ours, a bare libpng program encodes the same pixels.
      target_link_libraries(bench_${name} PRIVATE PNG::PNG)
    endif()
    if(name STREQUAL "window_picture")
      # Beside ours, bare libpng and libjpeg-turbo programs do the same work.
      find_package(JPEG REQUIRED)
      target_link_libraries(bench_${name} PRIVATE PNG::PNG JPEG::JPEG)
    endif()
    if(name STREQUAL "screencapture_tool")
      # The capture tool against a bare Xlib and libpng program.
      target_link_libraries(bench_${name} PRIVATE PkgConfig::X11_CAPTURE PNG::PNG)
      add_dependencies(bench_${name} wynd-screencapture)
    endif()
    if(name MATCHES "^gtk_" AND TARGET wynd_backend_gtk)
      target_link_libraries(bench_${name} PRIVATE wynd_backend_gtk)
    endif()
    add_dependencies(bench_${name} wynd-desktop wynd_bundle)
    target_compile_definitions(bench_${name} PRIVATE
      WYND_SOURCE_DIR="${PROJECT_SOURCE_DIR}" WYND_BUNDLE_DIR="${WYND_BUNDLE_DIR}")
  endforeach()
  # The first-page benchmark runs the bare program beside it.
  if(TARGET bench_gtk_first_page AND TARGET bench_gtk_bare_window)
    add_dependencies(bench_gtk_first_page bench_gtk_bare_window)
  endif()
  # So does the canvas read benchmark.
  if(TARGET bench_gtk_read_nodes AND TARGET bench_gtk_bare_read)
    add_dependencies(bench_gtk_read_nodes bench_gtk_bare_read)
  endif()
  # The window-list benchmark runs the bare XCB lister beside it.
  if(TARGET bench_gtk_window_list AND TARGET bench_gtk_bare_window_list)
    add_dependencies(bench_gtk_window_list bench_gtk_bare_window_list)
  endif()
endif()
