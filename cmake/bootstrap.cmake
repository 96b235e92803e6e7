# The page bootstrap script: its pieces are plain .js files under
# src/main/bootstrap/js/, compiled into the executable as string constants so
# that what the tests run under Node is the very text the pages receive.
file(GLOB WYND_BOOTSTRAP_SCRIPTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/main/bootstrap/js/*.js)
list(SORT WYND_BOOTSTRAP_SCRIPTS)
set(WYND_BOOTSTRAP_SOURCE ${WYND_GENERATED_DIR}/wynd/bootstrap_pieces.cpp)
add_custom_command(
  OUTPUT ${WYND_BOOTSTRAP_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${WYND_BOOTSTRAP_SOURCE} "-DINPUTS=${WYND_BOOTSTRAP_SCRIPTS}"
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_scripts.cmake
  DEPENDS ${WYND_BOOTSTRAP_SCRIPTS} ${PROJECT_SOURCE_DIR}/cmake/embed_scripts.cmake
  COMMENT "Embedding the page bootstrap script"
  VERBATIM)
list(APPEND WYND_GENERATED_SOURCES ${WYND_BOOTSTRAP_SOURCE})
