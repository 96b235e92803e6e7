# Fuzz targets: each fuzz/*.cpp defines LLVMFuzzerTestOneInput, and
# fuzz/corpus/<name>/ holds its seed inputs.
#
# With g++ (the normal build) each target is linked against a small driver
# that replays files (fuzz/driver/), and a `unit` test per target replays its
# seed corpus once.
#
# With clang and -DWYND_LIBFUZZER=ON (scripts/fuzz.sh) the targets are real
# libFuzzer programs: the code they exercise is compiled with coverage
# instrumentation and the address and undefined-behaviour sanitizers into
# wynd_fuzz_code, a library of only the sources the targets reach, and
# nothing else of the project is built.
file(GLOB WYND_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*.cpp)

if(WYND_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "WYND_LIBFUZZER needs clang (CC=clang-16 CXX=clang++-16)")
  endif()
  # The sources the targets reach, by the target that needs them. A target
  # that reaches further adds its files here: the link names what is missing.
  set(WYND_FUZZ_CODE
    # strict_json
    base/error.cpp base/json.cpp base/line_reader.cpp base/utf8.cpp
    # reply_reader
    runtime/reply.cpp runtime/titled_apps.cpp runtime/operation.cpp
    runtime/refusal.cpp runtime/window_target.cpp runtime/pane_target.cpp runtime/notification.cpp
    runtime/check_png.cpp runtime/folder.cpp context/release_channel/channels.cpp
    # grant_check
    context/access_check.cpp context/page_url.cpp context/idna.cpp context/grant_table.cpp context/glob.cpp
    context/url_pattern.cpp context/permissions.cpp context/release_channel/registry.cpp
    # wynd_file_request
    runtime/runtime_proxy/file_answer.cpp runtime/runtime_proxy/file_request.cpp runtime/runtime_proxy/image_bytes.cpp
    # handoff_message
    app/channel_startup/handoff_message.cpp
    # update_feed
    updates/updater/release_record.cpp base/semver.cpp updates/updater/download_client.cpp base/curl.cpp
    base/shared_library.cpp
    # minisign_signature
    updates/signing/minisign_signature.cpp updates/signing/minisign_key.cpp base/base64.cpp
    # policy_envelope
    updates/update_policy/policy.cpp
    # runtime_fetch
    runtime/runtime_proxy/fetch_gate.cpp
    # island_publications
    overlay/islands/host.cpp overlay/islands/geometry.cpp
    # notification_frame
    permissions/notifications/frame.cpp
    # runtime_head
    runtime/runtime_proxy/head_reader.cpp
    # pasted_pictures, annotation_png
    exchange/native_attachments/pictures.cpp exchange/native_attachments/pictures_stb.cpp exchange/annotate/png.cpp exchange/annotate/composite.cpp
    base/io.cpp base/png_library.cpp
    # window_texts
    backends/gtk/window_texts.cpp)
  list(TRANSFORM WYND_FUZZ_CODE PREPEND ${PROJECT_SOURCE_DIR}/src/)

  # libstdc++ 12 offers std::expected only when the compiler announces
  # C++20 concepts at the level g++ does; clang 16 announces an older one.
  set(_wynd_fuzz_common -D__cpp_concepts=202002L -Wno-macro-redefined
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_library(wynd_fuzz_code STATIC ${WYND_FUZZ_CODE})
  target_include_directories(wynd_fuzz_code PUBLIC ${PROJECT_SOURCE_DIR}/src ${WYND_GENERATED_DIR})
  # libpng and libtiff are opened at run time (base/shared_library.hpp):
  # only their headers are used.
  target_include_directories(wynd_fuzz_code PRIVATE
    $<TARGET_PROPERTY:PNG::PNG,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:TIFF::TIFF,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(wynd_fuzz_code PUBLIC ${_wynd_fuzz_common}
    PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_libraries(wynd_fuzz_code PUBLIC
    Threads::Threads nlohmann_json::nlohmann_json Boost::url OpenSSL::Crypto CURL::libcurl PkgConfig::SODIUM ${CMAKE_DL_LIBS})

  # As in the normal build (modules.cmake), stb_image's signed arithmetic
  # wraps; that defined wrapping is not a finding. Its JPEG bit reader, once
  # a marker has ended the entropy-coded data, shifts the zero it then reads
  # by 32 or more when a corrupt code took more bits than were left: the
  # shift's count is out of range but the value shifted is always 0. Left
  # checked, every run of pasted_pictures stops there within minutes.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/exchange/native_attachments/pictures_stb.cpp
    PROPERTIES COMPILE_OPTIONS "-fwrapv;-fno-sanitize=signed-integer-overflow,shift-exponent")

  foreach(src ${WYND_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE wynd_fuzz_code)
  endforeach()
  return()
endif()

foreach(src ${WYND_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzz_${name} ${src} ${PROJECT_SOURCE_DIR}/fuzz/driver/replay_main.cpp)
  target_link_libraries(fuzz_${name} PRIVATE wynd_core)
  # The fetch gate's target reads URLs with libcurl's own parser, which
  # wynd_core opens at run time instead of linking.
  if(name STREQUAL "runtime_fetch")
    target_link_libraries(fuzz_${name} PRIVATE CURL::libcurl)
  endif()
  # The window texts are decoded by the GTK backend, which the replay
  # programs do not link; their one file needs nothing of GTK.
  if(name STREQUAL "window_texts")
    target_sources(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/backends/gtk/window_texts.cpp)
  endif()
  if(WYND_TESTS AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    add_test(NAME fuzz_corpus.${name}
      COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_corpus.${name} PROPERTIES LABELS unit)
  endif()
endforeach()
