# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows test programs of a cross build run under Wine: CTest starts
# each through CMAKE_CROSSCOMPILING_EMULATOR, the build's wine-run
# (cmake/wine_run.cmake), which gives them the folders of their DLLs, Qt's
# plugins (the offscreen platform) and the build's own Wine folder, so that a
# run never touches ~/.wine. That folder is made once, before any test, by
# the fixture test wine_prefix: wineboot takes some 20 seconds, and two
# tests must not both make it at once.
add_test(NAME wine_prefix
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${SCRIVLO_WINE_PREFIX} -DWINE64=${SCRIVLO_WINE64}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.cmake)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
set(SCRIVLO_WINE_PREFIX_FIXTURE wine_prefix)
