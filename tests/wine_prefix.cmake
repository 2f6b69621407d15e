# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DPREFIX=<folder> -DEMULATOR=<wine64> -P wine_prefix.cmake
# Makes the Wine folder that the Windows test programs run in, once: a
# folder that already holds Wine's registry is left as it is.
if(EXISTS ${PREFIX}/system.reg)
    return()
endif()
file(MAKE_DIRECTORY ${PREFIX})
file(CHMOD ${PREFIX} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# wineboot returns before Wine's server has written the registry: wait for
# that server to end.
get_filename_component(wine_bin ${EMULATOR} DIRECTORY)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} WINEDEBUG=-all ${EMULATOR} wineboot -i
    COMMAND_ECHO NONE RESULT_VARIABLE result)
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${wine_bin}/wineserver -w)
if(NOT result EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "wineboot could not make the Wine folder ${PREFIX} (${result})")
endif()
