# SPDX-License-Identifier: GPL-3.0-or-later
# Installing Scrivlo (cmake --install) and its Debian package (cpack -G DEB).
#
# The program reads its settings, scrivlo.conf, in the folder that holds the
# program itself (the real folder: a link to the program is followed), so
# the program goes into <prefix>/lib/scrivlo and <prefix>/bin/scrivlo is a
# link to it. The settings file itself is in the configuration folder
# (/etc/scrivlo for the prefix /usr, a conffile of the package), linked from
# the program folder; its key "file" names the database. The database is
# variable data shared by the users of the program: it lives in
# <state>/lib/scrivlo (/var/lib/scrivlo for the prefix /usr,
# <prefix>/var/lib/scrivlo otherwise; SCRIVLO_DATA_DIR chooses another
# folder). Nothing is installed where a journal can be, and the program
# folder is never writable by the users.
#
# Components:
#   Runtime   the program, the links, the settings file, the blank database
#             template, the icon, the desktop entry, the AppStream metadata,
#             the manual pages, the copyright and the changelog; this is what
#             the Debian package holds;
#   Database  a blank database in the data folder, only when none is there
#             (any letter case); an existing database is never touched. The
#             package does the same from its postinst instead.
include(GNUInstallDirs)

set(SCRIVLO_DATA_DIR "" CACHE PATH
    "Absolute folder of the installed database; empty: <state>/lib/scrivlo beside the install prefix")

# The blank database that installation copies into place, made from the
# project's schema at build time and made again when the schema changes.
set(SCRIVLO_BLANK_DB ${CMAKE_BINARY_DIR}/packaging/scrivlo-blank.mdb)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${SCRIVLO_BLANK_DB}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${SCRIVLO_BLANK_DB}
    COMMAND scrivlo_make_blank_db ${PROJECT_SOURCE_DIR}/schema/scrivlo.sql ${SCRIVLO_BLANK_DB}
    DEPENDS scrivlo_make_blank_db ${PROJECT_SOURCE_DIR}/schema/scrivlo.sql
    COMMENT "Making the blank database that installation puts in place"
    VERBATIM)
add_custom_target(scrivlo_install_blank_database ALL DEPENDS ${SCRIVLO_BLANK_DB})

configure_file(${CMAKE_CURRENT_LIST_DIR}/install_links.cmake.in ${CMAKE_BINARY_DIR}/packaging/install_links.cmake @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_database.cmake.in ${CMAKE_BINARY_DIR}/packaging/install_database.cmake @ONLY)

install(TARGETS scrivlo RUNTIME DESTINATION lib/scrivlo COMPONENT Runtime)
# The administrator's program for journals on a PostgreSQL server (its
# manual page is packaging/man/scrivlo-admin.1, installed with the others).
install(TARGETS scrivlo-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${SCRIVLO_BLANK_DB} DESTINATION ${CMAKE_INSTALL_DATADIR}/scrivlo COMPONENT Runtime)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/scrivlo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT Runtime)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/scrivlo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT Runtime)
foreach(size 48 128)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/scrivlo-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME scrivlo.png COMPONENT Runtime)
endforeach()
set(SCRIVLO_APPSTREAM_ID invalid.quenwick.scrivlo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${SCRIVLO_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Runtime)

# Manual pages: every packaging/man/<name>.<section>, with @PROJECT_VERSION@
# filled in and compressed as Debian wants them. A new program's page only
# needs its file there.
file(GLOB SCRIVLO_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/man/*.[1-8])
set(SCRIVLO_COMPRESSED_DOCS)
foreach(page IN LISTS SCRIVLO_MAN_PAGES)
    get_filename_component(name "${page}" NAME)
    string(REGEX REPLACE "^.*\\.([1-8])$" "\\1" section "${name}")
    configure_file(${page} ${CMAKE_BINARY_DIR}/packaging/man/${name} @ONLY)
    set(compressed ${CMAKE_BINARY_DIR}/packaging/man/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/man/${name} > ${compressed}
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/man/${name}
        COMMENT "Compressing the manual page ${name}")
    list(APPEND SCRIVLO_COMPRESSED_DOCS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT Runtime)
endforeach()

# The copyright (machine-readable) and the changelog, where Debian keeps them.
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
    COMMENT "Compressing the changelog")
list(APPEND SCRIVLO_COMPRESSED_DOCS ${changelog})
add_custom_target(scrivlo_compressed_docs ALL DEPENDS ${SCRIVLO_COMPRESSED_DOCS})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scrivlo COMPONENT Runtime)

install(SCRIPT ${CMAKE_BINARY_DIR}/packaging/install_links.cmake COMPONENT Runtime)
install(SCRIPT ${CMAKE_BINARY_DIR}/packaging/install_database.cmake COMPONENT Database)

# The Debian package: the Runtime component under /usr, and the settings file
# /etc/scrivlo/scrivlo.conf as a conffile. Its preinst carries a database
# that an administrator put where versions before 1.1 had a link over to
# /var/lib/scrivlo; its postinst creates the group "scrivlo", the folder
# /var/lib/scrivlo and the database in it, when they are missing; its postrm
# leaves the journals in place on purge.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scrivlo)
set(CPACK_PACKAGE_VENDOR "Quenwick Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private day-by-day journal for a shared computer")
# The extended description, wrapped as Debian's control files want it.
set(CPACK_PACKAGE_DESCRIPTION "Each person signs in with a name and a password and keeps one entry per
 calendar date. Everyone's journal lives in one shared database file,
 /var/lib/scrivlo/scrivlo.mdb, which only the members of the group scrivlo
 can read and write.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Scrivlo;Runtime;/")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quenwick Software <scrivlo@quenwick.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine")
configure_file(${CMAKE_CURRENT_LIST_DIR}/conffiles.in ${CMAKE_BINARY_DIR}/packaging/conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/preinst ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm
    ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
