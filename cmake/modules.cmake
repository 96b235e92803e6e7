# The system's own modules: every .cpp under src/ except the backends and
# the process entry goes into one static library, so a module is added by
# creating its folder. Backends are libraries of their own; modules never
# include backend headers.
file(GLOB_RECURSE WYND_CORE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(FILTER WYND_CORE_SOURCES EXCLUDE REGEX "/src/backends/")
list(FILTER WYND_CORE_SOURCES EXCLUDE REGEX "/src/main/main\\.cpp$")

add_library(wynd_core STATIC ${WYND_CORE_SOURCES} ${WYND_GENERATED_SOURCES})
target_include_directories(wynd_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${WYND_GENERATED_DIR})
target_link_libraries(wynd_core PUBLIC
  Threads::Threads nlohmann_json::nlohmann_json CURL::libcurl OpenSSL::Crypto
  ZLIB::ZLIB PNG::PNG JPEG::JPEG Boost::url
  PkgConfig::SODIUM PkgConfig::BROTLI PkgConfig::PLIST PkgConfig::ARCHIVE)

file(GLOB_RECURSE WYND_HEADLESS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/backends/headless/*.cpp)
add_library(wynd_backend_headless STATIC ${WYND_HEADLESS_SOURCES})
target_link_libraries(wynd_backend_headless PUBLIC wynd_core)

set(WYND_BACKENDS wynd_backend_headless)
if(WYND_HAVE_GTK)
  file(GLOB_RECURSE WYND_GTK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/backends/gtk/*.cpp)
  if(WYND_GTK_SOURCES)
    add_library(wynd_backend_gtk STATIC ${WYND_GTK_SOURCES})
    target_link_libraries(wynd_backend_gtk PUBLIC wynd_core PkgConfig::GTK)
    target_compile_definitions(wynd_backend_gtk PUBLIC WYND_HAVE_GTK=1)
    list(APPEND WYND_BACKENDS wynd_backend_gtk)
  endif()
endif()

add_executable(wynd-desktop ${PROJECT_SOURCE_DIR}/src/main/main.cpp)
target_link_libraries(wynd-desktop PRIVATE ${WYND_BACKENDS})
set_target_properties(wynd-desktop PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${WYND_BUNDLE_DIR}/Contents/MacOS)
