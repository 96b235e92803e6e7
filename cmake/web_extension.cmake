# The web-process half of the GTK desktop's navigation decisions and page
# calls: a WebKit web extension that WebKit loads into every web process.
# It sits alone in Contents/PlugIns/web-extensions, since WebKit loads every
# library there.
# The desktop finds it beside its executable; programs outside the bundle
# (tests, benchmarks) fall back to the build's bundle folder.
if(WYND_HAVE_GTK AND TARGET wynd_backend_gtk)
  pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  set(WYND_WEB_EXTENSION_DIR ${WYND_BUNDLE_DIR}/Contents/PlugIns/web-extensions)
  add_library(wynd_web_extension MODULE ${PROJECT_SOURCE_DIR}/src/backends/gtk_extension/navigation.cpp
    ${PROJECT_SOURCE_DIR}/src/backends/gtk_extension/bridge.cpp)
  target_link_libraries(wynd_web_extension PRIVATE PkgConfig::WEBKIT_WEB_EXTENSION)
  set_target_properties(wynd_web_extension PROPERTIES
    PREFIX lib OUTPUT_NAME wynd-navigation SUFFIX .so
    LIBRARY_OUTPUT_DIRECTORY ${WYND_WEB_EXTENSION_DIR})
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/backends/gtk/navigation.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS WYND_WEB_EXTENSION_DIR="${WYND_WEB_EXTENSION_DIR}")
  add_dependencies(wynd_backend_gtk wynd_web_extension)
  add_dependencies(wynd-desktop wynd_web_extension)
endif()
