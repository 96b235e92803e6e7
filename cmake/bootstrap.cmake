# The page scripts kept as plain .js files and compiled into the executable
# as string constants, so that what the tests run under Node is the very text
# the pages receive:
#   src/context/bootstrap/js/       the pieces of the page bootstrap script
#                           (wynd::bootstrap::piece)
#   src/updates/updater/js/         the updater's page bridges (wynd::updater::script)
#   src/canvas/marlo_pane/js/      the canvas pane's page scripts (wynd::marlo_pane::script)
#   runtime/client/         the runtime's page client, appended to the remote
#                           interface's page script (wynd::skin::page_client)
function(wynd_embed_scripts folder header namespace function output)
  file(GLOB scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.js)
  list(SORT scripts)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DINPUTS=${scripts}" -DFOLDER=${folder} -DHEADER=${header}
            -DNAMESPACE=${namespace} -DFUNCTION=${function}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_scripts.cmake
    DEPENDS ${scripts} ${PROJECT_SOURCE_DIR}/cmake/embed_scripts.cmake
    COMMENT "Embedding the scripts of ${folder}"
    VERBATIM)
  set(WYND_GENERATED_SOURCES ${WYND_GENERATED_SOURCES} ${output} PARENT_SCOPE)
endfunction()

wynd_embed_scripts(src/context/bootstrap/js context/bootstrap/pieces.hpp wynd::bootstrap piece
                   ${WYND_GENERATED_DIR}/wynd/bootstrap_pieces.cpp)
wynd_embed_scripts(src/updates/updater/js updates/updater/scripts.hpp wynd::updater script
                   ${WYND_GENERATED_DIR}/wynd/updater_scripts.cpp)
wynd_embed_scripts(src/canvas/marlo_pane/js canvas/marlo_pane/scripts.hpp wynd::marlo_pane script
                   ${WYND_GENERATED_DIR}/wynd/marlo_pane_scripts.cpp)
wynd_embed_scripts(runtime/client interface/skin/page_client.hpp wynd::skin page_client
                   ${WYND_GENERATED_DIR}/wynd/page_client.cpp)
