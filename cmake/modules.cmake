# The system's own code, in libraries layered as its folders are
# (cmake/groups.cmake): the foundation (base, platform, the shell and the
# generated sources), then one library per group of modules, each linking
# the ones before it, then main's (everything under src/main but the
# process entry). wynd_core stands for all of them. A module is added by
# creating its folder in a group. Backends are libraries of their own;
# modules never include backend headers.
include(${PROJECT_SOURCE_DIR}/cmake/groups.cmake)
file(GLOB_RECURSE WYND_FOUNDATION_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/base/*.cpp ${PROJECT_SOURCE_DIR}/src/platform/*.cpp ${PROJECT_SOURCE_DIR}/src/shell/*.cpp)
file(GLOB_RECURSE WYND_MAIN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/main/*.cpp)
list(FILTER WYND_MAIN_SOURCES EXCLUDE REGEX "/src/main/main\\.cpp$")

# The libraries compile their sources in batches of neighbouring files (one
# translation unit per batch), so the heavy headers are parsed and their
# templates instantiated once per batch instead of once per file. Names in an
# anonymous namespace must therefore be unique among neighbouring files.
option(WYND_UNITY_BUILD "Compile the libraries' sources in batches" ON)
# Batches of 16 took about a fifth less CPU time than batches of 8. The
# system's libraries, one per group, batch 24 files: in batches of 16 their
# many part-filled batches cost about a fifth more than the one library of
# before, in batches of 24 about a tenth less. The backends stay at 16.
set(WYND_UNITY_BATCH 16)
set(WYND_LIBRARY_UNITY_BATCH 24)

add_library(wynd_foundation STATIC ${WYND_FOUNDATION_SOURCES} ${WYND_GENERATED_SOURCES})
set(WYND_LIBRARIES wynd_foundation)
foreach(group ${WYND_GROUPS})
  file(GLOB_RECURSE _wynd_group_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${group}/*.cpp)
  add_library(wynd_${group} STATIC ${_wynd_group_sources})
  target_link_libraries(wynd_${group} PUBLIC ${WYND_LIBRARIES})
  list(APPEND WYND_LIBRARIES wynd_${group})
endforeach()
add_library(wynd_main STATIC ${WYND_MAIN_SOURCES})
target_link_libraries(wynd_main PUBLIC ${WYND_LIBRARIES})
list(APPEND WYND_LIBRARIES wynd_main)
add_library(wynd_core INTERFACE)
target_link_libraries(wynd_core INTERFACE wynd_main)
# A library's sources compile without waiting for the libraries it links
# (an archive needs no other archive to be built); only the foundation's
# generated sources and the checks below come first.
set_target_properties(${WYND_LIBRARIES} PROPERTIES OPTIMIZE_DEPENDENCIES ON)

# stb_image's implementation and its configuration macros stay in their own
# translation unit. Its arithmetic on a corrupt picture's values can overflow
# signed integers: with -fwrapv that wraps (garbage pixels, refused or shown
# as such) instead of being undefined. In the sanitizer build its JPEG bit
# reader's shift of the zero it reads past a marker by 32 or more is left
# unchecked too, as in the fuzz build (cmake/fuzz.cmake says why): the
# replayed pasted_pictures corpus holds such a picture. GCC keeps checking
# shift counts when only -fno-sanitize=shift-exponent is given, so the whole
# shift group is left out for this one file.
set(_wynd_stb_options -fwrapv)
if(WYND_SANITIZE)
  list(APPEND _wynd_stb_options -fno-sanitize=shift)
endif()
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/exchange/native_attachments/pictures_stb.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON COMPILE_OPTIONS "${_wynd_stb_options}")

target_include_directories(wynd_foundation PUBLIC ${PROJECT_SOURCE_DIR}/src ${WYND_GENERATED_DIR})

# The include rules between src/'s folders (cmake/check_module_includes.cmake)
# run whenever a source or header changes, before the core compiles: an
# include the rules refuse fails the build.
file(GLOB_RECURSE WYND_ALL_SOURCE_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp ${PROJECT_SOURCE_DIR}/src/*.h)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/module_includes.checked
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DSTAMP=${PROJECT_BINARY_DIR}/module_includes.checked -P ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake
  DEPENDS ${WYND_ALL_SOURCE_FILES} ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake
    ${PROJECT_SOURCE_DIR}/cmake/groups.cmake
  COMMENT "Checking the includes between src/'s folders"
  VERBATIM)
add_custom_target(wynd_module_includes DEPENDS ${PROJECT_BINARY_DIR}/module_includes.checked)
foreach(library ${WYND_LIBRARIES})
  add_dependencies(${library} wynd_module_includes)
endforeach()
target_link_libraries(wynd_foundation PUBLIC
  Threads::Threads nlohmann_json::nlohmann_json
  ZLIB::ZLIB Boost::url
  PkgConfig::SODIUM PkgConfig::BROTLI PkgConfig::PLIST ${CMAKE_DL_LIBS})
# libcurl is opened on first use (src/base/curl.hpp), not linked: loading it
# and the thirty libraries it needs was most of the desktop's time from exec
# to spawning its runtime. libtiff (with the seven libraries it needs) and
# libpng are opened the same way when a picture is first decoded or encoded,
# ICU when a ZIP archive's names are first compared, libcrypto when an update
# or a bundle is first hashed (src/base/crypto.hpp) and libarchive (with
# libxml2, ICU, nettle and the compressors) when an update is first
# installed (src/base/archive_library.hpp). Only their headers are used here.
target_include_directories(wynd_foundation PUBLIC
  $<TARGET_PROPERTY:OpenSSL::Crypto,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PkgConfig::ARCHIVE,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:ICU::uc,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:PNG::PNG,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:TIFF::TIFF,INTERFACE_INCLUDE_DIRECTORIES>)

file(GLOB_RECURSE WYND_HEADLESS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/backends/headless/*.cpp)
add_library(wynd_backend_headless STATIC ${WYND_HEADLESS_SOURCES})
target_link_libraries(wynd_backend_headless PUBLIC wynd_core)
set(WYND_UNITY_TARGETS ${WYND_LIBRARIES} wynd_backend_headless)

# Programs link the backends in WYND_BACKENDS. The GTK desktop is not among
# them: the executable loads it from a module in the bundle only when it runs
# on GTK, so a headless start never maps GTK or WebKit (their loading was most
# of its start-up time). Programs that drive the GTK desktop in-process (the
# gtk tests and benchmarks) link wynd_backend_gtk instead.
set(WYND_BACKENDS wynd_backend_headless)
set(WYND_GTK_MODULE_NAME wynd-backend-gtk.so)
if(WYND_HAVE_GTK)
  file(GLOB_RECURSE WYND_GTK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/backends/gtk/*.cpp)
  if(WYND_GTK_SOURCES)
    # Compiled once, position-independent, for both the module and the
    # static library.
    add_library(wynd_backend_gtk_objects OBJECT ${WYND_GTK_SOURCES}
      ${PROJECT_SOURCE_DIR}/src/backends/gtk_module/module_entry.cpp)
    set_target_properties(wynd_backend_gtk_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(wynd_backend_gtk_objects PRIVATE wynd_core PkgConfig::GTK)
    if(KEYBINDER_FOUND)
      target_link_libraries(wynd_backend_gtk_objects PRIVATE PkgConfig::KEYBINDER)
      target_compile_definitions(wynd_backend_gtk_objects PRIVATE WYND_HAVE_KEYBINDER=1)
    endif()
    if(DBUSMENU_FOUND)
      target_link_libraries(wynd_backend_gtk_objects PRIVATE PkgConfig::DBUSMENU)
      target_compile_definitions(wynd_backend_gtk_objects PRIVATE WYND_HAVE_DBUSMENU=1)
    endif()
    list(APPEND WYND_UNITY_TARGETS wynd_backend_gtk_objects)

    add_library(wynd_backend_gtk STATIC $<TARGET_OBJECTS:wynd_backend_gtk_objects>)
    target_link_libraries(wynd_backend_gtk PUBLIC wynd_core PkgConfig::GTK)
    target_compile_definitions(wynd_backend_gtk PUBLIC WYND_HAVE_GTK=1)
    foreach(optional KEYBINDER DBUSMENU)
      if(${optional}_FOUND)
        target_link_libraries(wynd_backend_gtk PUBLIC PkgConfig::${optional})
      endif()
    endforeach()

    # The module carries only the backend: what it uses of wynd_core binds
    # to the executable's copy at load time.
    add_library(wynd_gtk_module MODULE $<TARGET_OBJECTS:wynd_backend_gtk_objects>)
    target_link_libraries(wynd_gtk_module PRIVATE PkgConfig::GTK Threads::Threads)
    foreach(optional KEYBINDER DBUSMENU)
      if(${optional}_FOUND)
        target_link_libraries(wynd_gtk_module PRIVATE PkgConfig::${optional})
      endif()
    endforeach()
    set_target_properties(wynd_gtk_module PROPERTIES
      PREFIX "" OUTPUT_NAME wynd-backend-gtk SUFFIX .so
      LIBRARY_OUTPUT_DIRECTORY ${WYND_BUNDLE_DIR}/Contents/PlugIns)
  endif()
endif()

add_executable(wynd-desktop ${PROJECT_SOURCE_DIR}/src/main/main.cpp)
target_link_libraries(wynd-desktop PRIVATE ${WYND_BACKENDS})
set_target_properties(wynd-desktop PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${WYND_BUNDLE_DIR}/Contents/MacOS)
if(TARGET wynd_gtk_module)
  # Every symbol of the system's libraries is linked in and exported,
  # whatever the executable itself uses, so the module finds all it needs.
  set_target_properties(wynd-desktop PROPERTIES ENABLE_EXPORTS ON)
  foreach(library ${WYND_LIBRARIES})
    set_target_properties(wynd-desktop PROPERTIES LINK_LIBRARY_OVERRIDE_${library} WHOLE_ARCHIVE)
  endforeach()
  target_compile_definitions(wynd-desktop PRIVATE WYND_GTK_MODULE="${WYND_GTK_MODULE_NAME}")
  add_dependencies(wynd-desktop wynd_gtk_module)
endif()

if(WYND_UNITY_BUILD)
  set_target_properties(${WYND_UNITY_TARGETS} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WYND_UNITY_BATCH})
  set_target_properties(${WYND_LIBRARIES} PROPERTIES UNITY_BUILD_BATCH_SIZE ${WYND_LIBRARY_UNITY_BATCH})
  # X11's headers define macros (Status, Bool, None) that break the files
  # batched after them.
  file(GLOB_RECURSE _wynd_x11_users ${PROJECT_SOURCE_DIR}/src/*.cpp)
  foreach(_src ${_wynd_x11_users})
    file(STRINGS ${_src} _x11 REGEX "#include <(X11/|gdk/gdkx\\.h)")
    if(_x11)
      set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endif()
