# Benchmarks: one program per bench/*.cpp. Speed and memory goals live here,
# never in the tests.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB WYND_BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${WYND_BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE ${WYND_BACKENDS} benchmark::benchmark)
    if(name MATCHES "^gtk_" AND TARGET wynd_backend_gtk)
      target_link_libraries(bench_${name} PRIVATE wynd_backend_gtk)
    endif()
    add_dependencies(bench_${name} wynd-desktop wynd_bundle)
    target_compile_definitions(bench_${name} PRIVATE
      WYND_SOURCE_DIR="${PROJECT_SOURCE_DIR}" WYND_BUNDLE_DIR="${WYND_BUNDLE_DIR}")
  endforeach()
endif()
