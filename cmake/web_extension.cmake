# The web-process half of the GTK desktop's page bridge (page calls with the
# calling frame's origin) and navigation decisions: a WebKit web extension
# that WebKit loads into every web process, libwynd-page-bridge.so. It sits
# alone in Contents/PlugIns/web-extensions, since WebKit loads every library
# there.
# The desktop finds it beside its executable; programs outside the bundle
# (tests, benchmarks) fall back to the build's bundle folder.
if(WYND_HAVE_GTK AND TARGET wynd_backend_gtk)
  pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  set(WYND_WEB_EXTENSION_DIR ${WYND_BUNDLE_DIR}/Contents/PlugIns/web-extensions)
  set(WYND_WEB_EXTENSION_FILE libwynd-page-bridge.so)
  add_library(wynd_web_extension MODULE ${PROJECT_SOURCE_DIR}/src/backends/gtk_extension/navigation.cpp
    ${PROJECT_SOURCE_DIR}/src/backends/gtk_extension/bridge.cpp)
  target_link_libraries(wynd_web_extension PRIVATE PkgConfig::WEBKIT_WEB_EXTENSION)
  set_target_properties(wynd_web_extension PROPERTIES
    PREFIX "" OUTPUT_NAME libwynd-page-bridge SUFFIX .so
    LIBRARY_OUTPUT_DIRECTORY ${WYND_WEB_EXTENSION_DIR})
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/backends/gtk/navigation.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS WYND_WEB_EXTENSION_DIR="${WYND_WEB_EXTENSION_DIR}"
    WYND_WEB_EXTENSION_FILE="${WYND_WEB_EXTENSION_FILE}")
  # The extension's earlier name: a build folder that still holds it would
  # have WebKit load both into every web process.
  file(REMOVE ${WYND_WEB_EXTENSION_DIR}/libwynd-navigation.so)
  add_dependencies(wynd_backend_gtk wynd_web_extension)
  add_dependencies(wynd-desktop wynd_web_extension)
endif()
