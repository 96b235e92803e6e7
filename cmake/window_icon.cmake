# The application icon: icons/wynd.svg is rendered by rsvg-convert (Debian's
# librsvg2-bin) to a 1024 x 1024 PNG, which a small host tool decodes to RGBA
# and writes as a generated source compiled into the foundation library: the default
# window icon of the application context (src/context/window_icon.hpp).
find_program(WYND_RSVG_CONVERT rsvg-convert)
if(NOT WYND_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert is missing: it renders the application icon (install librsvg2-bin; scripts/setup.sh does).")
endif()

set(WYND_ICON_SVG ${PROJECT_SOURCE_DIR}/icons/wynd.svg)
set(WYND_ICON_PNG ${WYND_GENERATED_DIR}/wynd/window_icon.png)
set(WYND_ICON_SOURCE ${WYND_GENERATED_DIR}/wynd/window_icon.cpp)

add_custom_command(
  OUTPUT ${WYND_ICON_PNG}
  COMMAND ${WYND_RSVG_CONVERT} --width 1024 --height 1024 --format png --output ${WYND_ICON_PNG} ${WYND_ICON_SVG}
  DEPENDS ${WYND_ICON_SVG}
  COMMENT "Rendering the application icon"
  VERBATIM)

add_executable(wynd_embed_icon ${PROJECT_SOURCE_DIR}/tools/embed_icon/main.cpp)
target_link_libraries(wynd_embed_icon PRIVATE PNG::PNG)

add_custom_command(
  OUTPUT ${WYND_ICON_SOURCE}
  COMMAND wynd_embed_icon ${WYND_ICON_PNG} ${WYND_ICON_SOURCE}
  DEPENDS wynd_embed_icon ${WYND_ICON_PNG}
  COMMENT "Embedding the application icon"
  VERBATIM)
list(APPEND WYND_GENERATED_SOURCES ${WYND_ICON_SOURCE})
# Four million bytes in one literal: kept out of the batches, so a change of
# the icon recompiles only this file.
set_source_files_properties(${WYND_ICON_SOURCE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
