# SPDX-License-Identifier: GPL-3.0-or-later
# Used by the install scripts: the folder of the installed database for an
# install prefix, named as GNUInstallDirs names the state folder
# (/usr -> /var/lib/scrivlo, /opt/<name> -> /var/opt/<name>/lib/scrivlo,
# anything else -> <prefix>/var/lib/scrivlo), unless a folder was chosen with
# SCRIVLO_DATA_DIR when the build was configured.
function(scrivlo_data_dir prefix chosen out)
    if(NOT chosen STREQUAL "")
        set(dir "${chosen}")
    elseif(prefix STREQUAL "/usr")
        set(dir "/var/lib/scrivlo")
    elseif(prefix MATCHES "^/opt/(.+)$")
        set(dir "/var/opt/${CMAKE_MATCH_1}/lib/scrivlo")
    else()
        set(dir "${prefix}/var/lib/scrivlo")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# True when <folder> holds an entry named scrivlo.mdb in any letter case; its
# name goes into <out_name>, and whether it is a symbolic link into <out_link>.
function(scrivlo_find_database folder out_name out_link)
    set(found "")
    set(link FALSE)
    file(GLOB entries LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    foreach(entry IN LISTS entries)
        get_filename_component(name "${entry}" NAME)
        string(TOLOWER "${name}" lower)
        if(lower STREQUAL "scrivlo.mdb")
            set(found "${name}")
            if(IS_SYMLINK "${entry}")
                set(link TRUE)
            endif()
            break()
        endif()
    endforeach()
    set(${out_name} "${found}" PARENT_SCOPE)
    set(${out_link} ${link} PARENT_SCOPE)
endfunction()

# The folder of the settings file for an install prefix, named as
# GNUInstallDirs names the configuration folder (/usr -> /etc/scrivlo,
# /opt/<name> -> /etc/opt/<name>/scrivlo, anything else -> <prefix>/etc/scrivlo).
function(scrivlo_settings_dir prefix out)
    if(prefix STREQUAL "/usr")
        set(dir "/etc/scrivlo")
    elseif(prefix MATCHES "^/opt/(.+)$")
        set(dir "/etc/opt/${CMAKE_MATCH_1}/scrivlo")
    else()
        set(dir "${prefix}/etc/scrivlo")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()
