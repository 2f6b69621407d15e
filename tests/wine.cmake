# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows test programs of a cross build run under Wine: CTest starts
# each through CMAKE_CROSSCOMPILING_EMULATOR (wine64) with these variables.
# - WINEPATH: the folders of the DLLs they load (Qt, SQLite, libsodium,
#   libpq: each library's bin folder beside its lib folder; the MinGW-w64
#   runtime), in Wine's Z: drive, which is the Linux root.
# - WINEPREFIX: a Wine folder of the build's own, made once by the fixture
#   test wine_prefix, so that a run never touches ~/.wine.
# - QT_PLUGIN_PATH: Qt's plugins (the offscreen platform).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "The Windows tests run under Wine: configure with -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64")
endif()

set(dll_folders)
foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
    if(IS_DIRECTORY ${root}/bin)
        list(APPEND dll_folders ${root}/bin)
    endif()
endforeach()
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
        message(FATAL_ERROR "The compiler does not know where ${runtime} is")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(folder "${folder}" REALPATH)
    list(APPEND dll_folders ${folder})
endforeach()
list(REMOVE_DUPLICATES dll_folders)

# Z:/a/b for /a/b; the list separator of WINEPATH is ';', escaped here so
# that it stays inside the one variable of the ENVIRONMENT list.
set(wine_path)
foreach(folder IN LISTS dll_folders)
    string(APPEND wine_path "\\;Z:${folder}")
endforeach()
string(SUBSTRING "${wine_path}" 2 -1 wine_path)

get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_prefix "${qt_core_dll}" DIRECTORY)
get_filename_component(qt_prefix "${qt_prefix}" DIRECTORY)

set(SCRIVLO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
list(APPEND scrivlo_test_environment
    "WINEPATH=${wine_path}"
    "WINEPREFIX=${SCRIVLO_WINE_PREFIX}"
    "WINEDEBUG=-all"
    "QT_PLUGIN_PATH=Z:${qt_prefix}/plugins")

# Makes the Wine folder the first time (wineboot takes some 20 seconds),
# private to the user who runs the tests.
add_test(NAME wine_prefix
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${SCRIVLO_WINE_PREFIX} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.cmake)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
set(SCRIVLO_WINE_PREFIX_FIXTURE wine_prefix)
