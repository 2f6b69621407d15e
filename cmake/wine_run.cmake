# SPDX-License-Identifier: GPL-3.0-or-later
# Running this build's Windows programs on the build machine, under Wine:
# the blank database made at build time, and the tests (ctest runs each test
# program through CMAKE_CROSSCOMPILING_EMULATOR). The build folder gets a
# script, wine-run, that runs a program under wine64 with the folders of the
# libraries' DLLs on Wine's search path, Qt's plugins, no Wine debug output,
# and a Wine prefix of its own in the build folder (made private on its
# first use), so that nothing touches the user's ~/.wine.
find_program(SCRIVLO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# OpenSSL's libcrypto (libssl is in the same folder), which libpq's DLL
# loads for TLS: the program does not link it itself, so it is looked for
# here, among the same libraries' folders (CMAKE_FIND_ROOT_PATH).
find_library(SCRIVLO_WINDOWS_OPENSSL_CRYPTO NAMES crypto)
mark_as_advanced(SCRIVLO_WINDOWS_OPENSSL_CRYPTO)
set(openssl_libraries "")
if(SCRIVLO_WINDOWS_OPENSSL_CRYPTO)
    list(APPEND openssl_libraries "${SCRIVLO_WINDOWS_OPENSSL_CRYPTO}")
else()
    message(WARNING "No OpenSSL for Windows among the libraries: a libpq built with TLS will not load under Wine")
endif()

# The folders that hold the DLLs: each found library's bin folder beside its
# lib folder, Qt's bin folder, and the compiler's runtime DLLs.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin "${qt_core_dll}" DIRECTORY)
get_filename_component(qt_prefix "${qt_bin}" DIRECTORY)
set(dll_folders "${qt_bin}")
foreach(library "${SQLite3_LIBRARY}" "${PostgreSQL_LIBRARY}" "${SODIUM_LIBRARY}" ${openssl_libraries})
    get_filename_component(lib_dir "${library}" DIRECTORY)
    get_filename_component(prefix "${lib_dir}" DIRECTORY)
    list(APPEND dll_folders "${prefix}/bin")
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_runtime "${libstdcxx}" DIRECTORY)
list(APPEND dll_folders "${gcc_runtime}" "/usr/x86_64-w64-mingw32/lib")
list(REMOVE_DUPLICATES dll_folders)
set(SCRIVLO_WINDOWS_DLL_FOLDERS "${dll_folders}" CACHE INTERNAL "Folders of the DLLs that the Windows programs need")
set(SCRIVLO_WINDOWS_QT_PLUGINS "${qt_prefix}/plugins" CACHE INTERNAL "Qt's plugin folder for Windows")

# Wine's search path: the folders as Wine sees them (the Linux root is Z:).
set(wine_path "")
foreach(folder ${dll_folders})
    string(REPLACE "/" "\\" folder "Z:${folder}")
    string(APPEND wine_path "${folder};")
endforeach()
string(REPLACE "/" "\\" wine_plugins "Z:${qt_prefix}/plugins")
set(SCRIVLO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(SCRIVLO_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
file(CONFIGURE OUTPUT "${SCRIVLO_WINE_RUN}" CONTENT [==[#!/bin/sh
# Runs a Windows program of this build under Wine (made by cmake/wine_run.cmake).
set -e
prefix="${SCRIVLO_WINEPREFIX:-@SCRIVLO_WINE_PREFIX@}"
[ -d "$prefix" ] || mkdir -m 0700 "$prefix"
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPATH='@wine_path@'
export QT_PLUGIN_PATH='@wine_plugins@'
exec '@SCRIVLO_WINE64@' "$@"
]==] @ONLY)
file(CHMOD "${SCRIVLO_WINE_RUN}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${SCRIVLO_WINE_RUN}")
