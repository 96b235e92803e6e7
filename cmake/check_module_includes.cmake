# The include rules between the folders under src/, checked on every build
# (a rule broken fails the build) and by a test:
#
#   cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P cmake/check_module_includes.cmake
#
# 1. Modules never include a backend header: they reach the desktop through
#    the shell's interfaces (shell::Backend, the facility interfaces in
#    src/platform/) and the application handle, so a module builds and runs
#    the same on every desktop and headless runs never depend on GTK. Every
#    file that includes "backends/..." outside src/backends/ is named.
# 2. A folder includes another folder's headers only where the table below
#    allows it. A folder is a module, named by its own name whichever group
#    holds it, or one of base/, shell/, platform/, main/ (each backend counts
#    as one: backends/gtk, backends/headless). The table holds the edges the
#    tree has; an include that adds an edge fails, naming its file and line,
#    so layering can only get better: removing an edge means deleting it
#    here, adding one means arguing for it in review.
# 3. main/ is the top of the tree: the entry, start-up, the page bootstrap
#    and the wiring that joins the modules. No other folder includes it,
#    whatever the table says; what a module needs from there is handed down
#    as the application's state (runtime/host.hpp's RuntimeLauncher,
#    runtime/lifecycle.hpp's Lifecycle) or installed once per process
#    (main/hooks.cpp). Every such include is named with its file and line,
#    in the same report as the table's offenders.
# 4. The groups under src/ are layered (WYND_LAYERS, lowest first): a file
#    includes headers of its own group and of the groups below it only,
#    whatever the table says, so the groups never form a loop. A call into
#    a group above goes through a hook the entry installs (base/hook.hpp).
#    The backends stand beside the layers and are left to the table.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set.")
endif()
cmake_policy(SET CMP0057 NEW)

# "<folder>: <folders it may include>", a folder's entries may be split over
# several lines.
set(WYND_ALLOWED_INCLUDES
  "about: acknowledgements base opener release_channel shell"
  "accessibility: base permission_telemetry shell window_list"
  "acknowledgements: base opener runtime shell"
  "annotate: base"
  "annotation: annotate base capture_error dispatch displays files islands platform"
  "annotation: screen_recording shell skin wynd_window"
  "app_identities: base opener shell"
  "app_windows: base runtime shell window_list"
  "appearance: base shell"
  "assets: base"
  "attachments: base context dispatch native_attachments runtime_proxy shell skin"
  "automation: base permission_telemetry shell"
  "backends/gtk: about base channel_startup emergency_processes platform shell"
  "backends/gtk_module: backends/gtk"
  "backends/headless: annotate base platform shell"
  "board_text_assets: base context shell"
  "capture: app_identities app_windows base capture_error context dispatch release_channel runtime"
  "capture: screen_recording screencapture shell window_list wynd_window"
  "channel_startup: base release_channel shell startup_alert"
  "connections: app_identities base context dispatch displays opener runtime shell"
  "context: assets base release_channel shell"
  "desktop_capabilities: accessibility automation base environment_capture folder_access marlo_pane"
  "desktop_capabilities: notifications release_grants runtime screen_recording shell skin"
  "desktop_capabilities: update_enforcement updater"
  "dictation: base dispatch shell"
  "dispatch: base shell"
  "displays: app_windows base islands newer_store platform presence_telemetry relaunch runtime"
  "displays: shell update_enforcement"
  "dock: base dispatch runtime shell skin"
  "edit_history: base platform shell skin update_enforcement"
  "edit_menu_dimming: base edit_history platform shell"
  "emergency_processes: base"
  "environment_capture: app_windows base capture_error runtime screencapture shell"
  "export_log: base dispatch runtime_proxy shell"
  "files: base context dispatch native_attachments opener platform quick_look runtime_proxy shell"
  "folder_access: base permission_telemetry runtime shell"
  "install_location: app_swap base channel_startup opener relaunch release_channel shell"
  "install_location: startup_alert"
  "islands: base displays platform runtime shell"
  "links: base context release_channel runtime shell skin update_enforcement wynd_window"
  "macos_support: opener platform shell startup_alert"
  "main: accessibility acknowledgements annotation app_swap app_windows appearance attachments"
  "main: automation base board_text_assets bootstrap capture channel_startup connections context"
  "main: desktop_capabilities dictation dispatch displays dock edit_history edit_menu_dimming"
  "main: export_log files folder_access gdpr_region install_location islands links macos_support"
  "main: marlo_pane marlo_simulate menu menu_bar native_attachments network newer_store"
  "main: notifications opener presence_telemetry quick_look relaunch relay release_channel"
  "main: release_grants runtime runtime_proxy screen_recording shell skin startup_alert transfer"
  "main: update_enforcement updater wynd_window"
  "marlo_pane: base context dispatch opener platform quick_look runtime shell"
  "marlo_simulate: base platform release_channel runtime shell"
  "menu: about base displays edit_history edit_menu_dimming marlo_pane marlo_simulate menu_bar"
  "menu: platform release_channel release_grants runtime shell skin update_enforcement wynd_window"
  "menu_bar: base displays islands menu platform shell skin updater"
  "native_attachments: attachments base dispatch platform runtime_proxy shell skin"
  "network: base dispatch platform runtime shell"
  "newer_store: base channel_startup emergency_processes install_location opener relaunch"
  "newer_store: release_channel runtime shell startup_alert update_enforcement updater"
  "notifications: base links permission_telemetry platform runtime shell skin"
  "opener: base context platform shell"
  "permission_telemetry: base channel_startup opener runtime shell"
  "platform: base"
  "presence_telemetry: runtime shell"
  "quick_look: base platform shell"
  "relaunch: base runtime shell"
  "relay: base shell"
  "release_grants: base runtime runtime_proxy shell update_enforcement updater"
  "runtime: base emergency_processes release_channel shell"
  "runtime_proxy: base runtime shell"
  "screen_recording: base permission_telemetry platform release_channel shell"
  "screencapture: base capture_error"
  "shell: base platform"
  "signing: base"
  "skin: app_identities base bootstrap context dispatch displays dock islands marlo_pane menu"
  "skin: menu_bar opener relaunch release_channel release_grants runtime runtime_proxy shell"
  "skin: update_enforcement updater"
  "startup_alert: base shell"
  "transfer: base dispatch files native_attachments platform shell skin"
  "update_enforcement: app_windows base bootstrap context relaunch release_grants"
  "update_enforcement: runtime shell update_policy update_telemetry updater"
  "update_policy: base signing"
  "update_telemetry: base runtime runtime_proxy shell update_enforcement updater"
  "updater: app_swap app_windows base context install_location newer_store"
  "updater: presence_telemetry relaunch release_channel release_grants runtime"
  "updater: runtime_proxy shell signing update_enforcement update_telemetry"
  "window_list: base platform shell"
  "wynd_window: acknowledgements base bootstrap displays islands links marlo_pane menu newer_store"
  "wynd_window: platform presence_telemetry relaunch runtime shell skin window_list"
)

file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cc)

set(offenders "")
foreach(file IN LISTS files)
  if(file MATCHES "/src/backends/")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([./]*/)?backends/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    string(STRIP "${line}" line)
    string(APPEND offenders "  ${shown}: ${line}\n")
  endforeach()
endforeach()
if(offenders)
  message(FATAL_ERROR "Modules include backend headers (reach the desktop through the application handle instead):\n${offenders}")
endif()

foreach(entry IN LISTS WYND_ALLOWED_INCLUDES)
  string(REGEX MATCH "^([^:]+): *(.*)$" _ "${entry}")
  string(REPLACE " " ";" targets "${CMAKE_MATCH_2}")
  foreach(target IN LISTS targets)
    set("allowed:${CMAKE_MATCH_1}>${target}" ON)
  endforeach()
endforeach()

# The groups under src/ (cmake/groups.cmake): each holds the folders of its
# modules, and a group's own files, where it has any, are the module of its
# name (runtime/ is wynd::runtime, and runtime/relay/ the relay).
include(${CMAKE_CURRENT_LIST_DIR}/groups.cmake)
set(WYND_LAYERS base platform shell ${WYND_GROUPS} main)

# The folder (the module) a path under src/ belongs to, by its module name:
# "interface/menu/menu.hpp" is menu's, "runtime/host.hpp" runtime's.
function(folder_of path out)
  string(REGEX MATCH "^backends/[^/]+" folder "${path}")
  if(NOT folder)
    string(REGEX MATCH "^([^/]+)/([^/]+)/" nested "${path}")
    if(nested AND CMAKE_MATCH_1 IN_LIST WYND_GROUPS AND IS_DIRECTORY "${SOURCE_DIR}/src/${nested}")
      set(folder "${CMAKE_MATCH_2}")
    else()
      string(REGEX MATCH "^[^/]+" folder "${path}")
    endif()
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Appends to `out` a line "  src/<relative>:<line>: <include>" for every
# include of a header under main/ in `file`.
function(main_includes_of file relative out)
  file(READ ${file} rest)
  set(found "${${out}}")
  set(line 1)
  set(pattern "(^|\n)[ \t]*#[ \t]*include[ \t]*\"main/[^\"\n]*\"")
  string(REGEX MATCH "${pattern}" hit "${rest}")
  while(hit)
    string(FIND "${rest}" "${hit}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX MATCHALL "\n" breaks "${before}${hit}")
    list(LENGTH breaks count)
    math(EXPR line "${line} + ${count}")
    string(STRIP "${hit}" shown)
    string(APPEND found "  src/${relative}:${line}: ${shown}\n")
    string(LENGTH "${hit}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(REGEX MATCH "${pattern}" hit "${rest}")
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(offenders "")
set(main_offenders "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative ${SOURCE_DIR}/src ${file})
  folder_of("${relative}" from)
  set(includes_main OFF)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(included "${CMAKE_MATCH_1}")
    string(REGEX MATCH "^[^/]+" top "${included}")
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/src/${top})
      continue()  # a library's header, not one of ours
    endif()
    folder_of("${included}" to)
    if(to STREQUAL "main" AND NOT from STREQUAL "main")
      set(includes_main ON)
    endif()
    string(REGEX MATCH "^[^/]+" from_layer "${relative}")
    list(FIND WYND_LAYERS "${from_layer}" from_index)
    list(FIND WYND_LAYERS "${top}" to_index)
    if(from_index GREATER_EQUAL 0 AND to_index GREATER from_index)
      string(STRIP "${line}" shown)
      string(APPEND offenders "  src/${relative}: ${shown} (${from_layer} may not include ${top}, a group above it)\n")
    endif()
    if(NOT to STREQUAL from AND NOT DEFINED "allowed:${from}>${to}")
      string(STRIP "${line}" line)
      string(APPEND offenders "  src/${relative}: ${line} (${from} may not include ${to})\n")
    endif()
  endforeach()
  if(includes_main)
    main_includes_of(${file} "${relative}" main_offenders)
  endif()
endforeach()
set(report "")
if(main_offenders)
  string(APPEND report "Includes of main/ from another folder (main/ is the top of the tree; hand what a module needs down as the application's state instead):\n${main_offenders}")
endif()
if(offenders)
  string(APPEND report "Includes between folders that cmake/check_module_includes.cmake does not allow:\n${offenders}")
endif()
if(report)
  message(FATAL_ERROR "${report}")
endif()

if(STAMP)
  file(TOUCH ${STAMP})
endif()
