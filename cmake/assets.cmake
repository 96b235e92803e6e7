# The embedded web pages: every file under web/ is compressed with brotli into
# a generated source compiled into the foundation library (src/context/assets looks entries up by
# path). The generator is a small host tool built first.
file(GLOB_RECURSE WYND_WEB_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*)
list(FILTER WYND_WEB_FILES EXCLUDE REGEX "/\\.[^/]*$")  # editor and OS leftovers
list(SORT WYND_WEB_FILES)

add_executable(wynd_embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets/main.cpp)
target_link_libraries(wynd_embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(WYND_ASSET_TABLE ${WYND_GENERATED_DIR}/wynd/asset_table.cpp)
add_custom_command(
  OUTPUT ${WYND_ASSET_TABLE}
  COMMAND wynd_embed_assets ${PROJECT_SOURCE_DIR}/web ${WYND_ASSET_TABLE} ${WYND_WEB_FILES}
  DEPENDS wynd_embed_assets ${WYND_WEB_FILES}
  COMMENT "Compressing the web pages"
  VERBATIM)
list(APPEND WYND_GENERATED_SOURCES ${WYND_ASSET_TABLE})
