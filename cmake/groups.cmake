# The groups of modules under src/, lowest first. A group may include the
# headers of the groups before it and never those after it (the include
# check, cmake/check_module_includes.cmake), and each is a library that
# links the ones before it (cmake/modules.cmake). base/, platform/ and
# shell/ lie below every group, main/ above them all.
set(WYND_GROUPS context dispatch runtime app observation updates overlay canvas interface permissions exchange)
