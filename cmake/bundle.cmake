# Lays out build/Wynd.app the way the application finds its parts at run time:
#   Contents/MacOS/wynd-desktop      the executable (its output folder)
#   Contents/MacOS/wynd-node         launcher for the machine's Node
#   Contents/MacOS/wynd-open         opens a bundle (the relaunch helper's
#                                    opener, tools/wynd_open)
#   Contents/MacOS/wynd-alert        the install script's message
#                                    (tools/wynd_alert)
#   Contents/MacOS/wynd-screencapture
#                                    the screen capture tool on X11
#                                    (tools/wynd_screencapture), where GTK is built in
#   Contents/Resources/runtime/      copy of runtime/ (the Node stand-in)
#   Contents/PlugIns/wynd-backend-gtk.so
#                                    the GTK desktop, opened only to run on GTK
#                                    (cmake/modules.cmake builds it there)
#   Contents/Info.plist              identity read back by the updater paths
# The layout step runs on every build, so the runtime copy follows the source
# folder (files added, changed and removed).
if(NOT WYND_BUNDLE_ID MATCHES "^[A-Za-z0-9][A-Za-z0-9.-]*$")
  message(FATAL_ERROR "WYND_BUNDLE_ID must be a reverse-DNS name (letters, digits, dots, hyphens): '${WYND_BUNDLE_ID}'")
endif()

set(WYND_PRODUCT_NAME "Wynd")
set(WYND_EXECUTABLE_NAME "wynd-desktop")
configure_file(${PROJECT_SOURCE_DIR}/cmake/bundle/Info.plist.in
  ${WYND_GENERATED_DIR}/bundle/Info.plist @ONLY)

add_custom_target(wynd_bundle ALL
  COMMAND ${CMAKE_COMMAND}
    -DBUNDLE_DIR=${WYND_BUNDLE_DIR}
    -DRUNTIME_DIR=${PROJECT_SOURCE_DIR}/runtime
    -DINFO_PLIST=${WYND_GENERATED_DIR}/bundle/Info.plist
    -DNODE_LAUNCHER=${PROJECT_SOURCE_DIR}/cmake/bundle/wynd-node.sh
    -P ${PROJECT_SOURCE_DIR}/cmake/bundle/lay_out.cmake
  COMMENT "Laying out Wynd.app"
  VERBATIM)

# The opener shares the rule that finds a bundle's executable with the
# relaunch code (one file of src/app/relaunch, which needs only libplist).
add_executable(wynd-open
  ${PROJECT_SOURCE_DIR}/tools/wynd_open/main.cpp
  ${PROJECT_SOURCE_DIR}/src/app/relaunch/bundle_executable.cpp)
target_include_directories(wynd-open PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(wynd-open PRIVATE PkgConfig::PLIST)
set_target_properties(wynd-open PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${WYND_BUNDLE_DIR}/Contents/MacOS)
add_dependencies(wynd_bundle wynd-open)

# The install script's alert (tools/wynd_alert): a GTK dialog where GTK is
# built in, else a message on standard error.
add_executable(wynd-alert ${PROJECT_SOURCE_DIR}/tools/wynd_alert/main.cpp)
if(WYND_HAVE_GTK)
  pkg_check_modules(GTK3_ALONE IMPORTED_TARGET gtk+-3.0)
  if(GTK3_ALONE_FOUND)
    target_link_libraries(wynd-alert PRIVATE PkgConfig::GTK3_ALONE)
    target_compile_definitions(wynd-alert PRIVATE WYND_ALERT_GTK=1)
  endif()
endif()
set_target_properties(wynd-alert PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${WYND_BUNDLE_DIR}/Contents/MacOS)
add_dependencies(wynd_bundle wynd-alert)

# The screen capture tool of the X11 desktop (tools/wynd_screencapture),
# built on the GTK backend's X11 picture code, free of GTK itself.
if(WYND_HAVE_GTK)
  pkg_check_modules(X11_CAPTURE IMPORTED_TARGET x11 xcomposite xdamage xrandr xinerama)
  if(X11_CAPTURE_FOUND)
    add_executable(wynd-screencapture ${PROJECT_SOURCE_DIR}/tools/wynd_screencapture/main.cpp
      ${PROJECT_SOURCE_DIR}/src/backends/gtk/x11_composite.cpp)
    target_include_directories(wynd-screencapture PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(wynd-screencapture PRIVATE PkgConfig::X11_CAPTURE PNG::PNG)
    set_target_properties(wynd-screencapture PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${WYND_BUNDLE_DIR}/Contents/MacOS)
    add_dependencies(wynd_bundle wynd-screencapture)
  endif()
endif()
