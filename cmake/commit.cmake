# The build's commit identifier, 40 lower-case hexadecimal digits, in the
# generated header <wynd/commit.hpp> (WYND_BUILD_COMMIT). WYND_COMMIT_SHA
# gives it; a build that leaves it empty takes the checkout's HEAD, read at
# every build and written only when it changed (so a new commit recompiles
# the one file that reads it, and nothing else). Outside a checkout the
# setting is required.
set(WYND_COMMIT_HEADER ${WYND_GENERATED_DIR}/wynd/commit.hpp)
if(NOT WYND_COMMIT_SHA STREQUAL "" AND NOT WYND_COMMIT_SHA MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "WYND_COMMIT_SHA must be 40 lower-case hexadecimal digits: '${WYND_COMMIT_SHA}'")
endif()
string(LENGTH "${WYND_COMMIT_SHA}" _wynd_sha_length)
if(NOT WYND_COMMIT_SHA STREQUAL "" AND NOT _wynd_sha_length EQUAL 40)
  message(FATAL_ERROR "WYND_COMMIT_SHA must be 40 lower-case hexadecimal digits: '${WYND_COMMIT_SHA}'")
endif()
set(_wynd_git "")
if(WYND_COMMIT_SHA STREQUAL "")
  find_package(Git QUIET)
  set(_wynd_head_result 1)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --verify HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE _wynd_head_result OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT _wynd_head_result EQUAL 0)
    message(FATAL_ERROR "This source tree is not a git checkout: set WYND_COMMIT_SHA to the build's commit (40 lower-case hexadecimal digits)")
  endif()
  set(_wynd_git ${GIT_EXECUTABLE})
endif()
add_custom_target(wynd_commit
  COMMAND ${CMAKE_COMMAND} -DGIT=${_wynd_git} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSHA=${WYND_COMMIT_SHA}
          -DOUT=${WYND_COMMIT_HEADER} -P ${PROJECT_SOURCE_DIR}/cmake/write_commit.cmake
  BYPRODUCTS ${WYND_COMMIT_HEADER}
  COMMENT "Reading the build's commit"
  VERBATIM)
foreach(library ${WYND_LIBRARIES})
  add_dependencies(${library} wynd_commit)
endforeach()
# The one file that reads it stays out of the unity batches, so a new commit
# recompiles that file alone.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/exchange/capture/records.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
