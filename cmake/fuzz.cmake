# Fuzz targets: each fuzz/*.cpp defines LLVMFuzzerTestOneInput. With g++ they
# are built against a small driver that replays files (fuzz/driver/), so they
# compile in every configuration; build with clang and -DWYND_LIBFUZZER=ON to
# get real libFuzzer binaries.
option(WYND_LIBFUZZER "Build fuzz targets with clang's libFuzzer" OFF)
file(GLOB WYND_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*.cpp)
foreach(src ${WYND_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(WYND_LIBFUZZER)
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
  else()
    add_executable(fuzz_${name} ${src} ${PROJECT_SOURCE_DIR}/fuzz/driver/replay_main.cpp)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE wynd_core)
endforeach()
