# Reference implementations some tests compare against, installed from the
# npm registry into the build folder (never into the source tree).
#   urlpattern-polyfill: the URL Pattern standard, for the origin-pattern
#   matcher of the grant table (tests/context).
find_program(WYND_NPM npm)
set(WYND_NODE_REFERENCES ${PROJECT_BINARY_DIR}/node_references)
set(WYND_URLPATTERN_POLYFILL_VERSION 10.1.0)
set(_urlpattern_stamp ${WYND_NODE_REFERENCES}/node_modules/urlpattern-polyfill/package.json)
if(WYND_NPM)
  add_custom_command(OUTPUT ${_urlpattern_stamp}
    COMMAND ${WYND_NPM} install --prefix ${WYND_NODE_REFERENCES} --no-audit --no-fund --no-save
            urlpattern-polyfill@${WYND_URLPATTERN_POLYFILL_VERSION}
    COMMENT "Installing urlpattern-polyfill ${WYND_URLPATTERN_POLYFILL_VERSION} for the tests"
    VERBATIM)
else()
  add_custom_command(OUTPUT ${_urlpattern_stamp}
    COMMAND ${CMAKE_COMMAND} -E echo "npm is missing: the URL pattern reference test will fail"
    VERBATIM)
endif()
add_custom_target(wynd_node_references DEPENDS ${_urlpattern_stamp})
if(TARGET test_context)
  add_dependencies(test_context wynd_node_references)
endif()
