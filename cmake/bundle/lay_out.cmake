# Build step of wynd_bundle (cmake -P). Inputs: BUNDLE_DIR, RUNTIME_DIR,
# INFO_PLIST, NODE_LAUNCHER. Copies only what changed, so an unchanged bundle
# keeps its timestamps.
set(contents ${BUNDLE_DIR}/Contents)
file(MAKE_DIRECTORY ${contents}/MacOS ${contents}/Resources/runtime)

file(COPY_FILE ${INFO_PLIST} ${contents}/Info.plist ONLY_IF_DIFFERENT)

file(COPY_FILE ${NODE_LAUNCHER} ${contents}/MacOS/wynd-node ONLY_IF_DIFFERENT)
file(CHMOD ${contents}/MacOS/wynd-node
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Mirror runtime/ into Resources/runtime/: copy new and changed files, then
# remove files that no longer exist in the source.
set(dest ${contents}/Resources/runtime)
file(GLOB_RECURSE sources RELATIVE ${RUNTIME_DIR} ${RUNTIME_DIR}/*)
foreach(rel ${sources})
  get_filename_component(dir ${dest}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${RUNTIME_DIR}/${rel} ${dest}/${rel} ONLY_IF_DIFFERENT)
endforeach()
file(GLOB_RECURSE copies RELATIVE ${dest} ${dest}/*)
foreach(rel ${copies})
  if(NOT EXISTS ${RUNTIME_DIR}/${rel})
    file(REMOVE ${dest}/${rel})
  endif()
endforeach()
