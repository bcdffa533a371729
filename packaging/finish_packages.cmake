# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack once the packages are made, to put right what its DEB
# generator gets wrong for us, then repack them:
# - tarvw-check: CPack writes a postinst and a postrm that only run ldconfig,
#   for any library under /usr/lib. Ours sits in the private
#   /usr/lib/tarvw-check, which ldconfig does not read, and the scripts would
#   leave the package in state "rc" after apt-get remove.
# - the -dbgsym packages: CPack lists their files in md5sums by their path in
#   the build tree, and gives them no copyright; as in a debhelper dbgsym
#   package, the documentation folder becomes a link to its package's. Its
#   debugging files are data, 0644 as debhelper ships them, not programs.
# - both: two packs of one build must be the same bytes, so every file time
#   is clamped to SOURCE_DATE_EPOCH, by default the latest changelog entry's.
# - both: CPack's Installed-Size follows symbolic links, and counted the
#   105 MB accent dictionary the package only links to. It is counted again
#   as dpkg-gencontrol counts: each file's size in KiB rounded up, a file
#   with several hard links once, and one KiB for each link and folder.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND dpkg-parsechangelog -l ${CMAKE_CURRENT_LIST_DIR}/changelog -STimestamp
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

function(set_installed_size tree)
    execute_process(COMMAND find ${tree} -mindepth 1 -path ${tree}/DEBIAN -prune -o
            ( -type f -printf "%i:%s\n" -o -printf "link-or-folder\n" )
        OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" entries "${entries}")
    set(kib 0)
    set(inodes "")
    foreach(entry IN LISTS entries)
        if(entry STREQUAL "link-or-folder")
            math(EXPR kib "${kib} + 1")
        elseif(entry MATCHES "^([0-9]+):([0-9]+)$")
            if(NOT CMAKE_MATCH_1 IN_LIST inodes)
                list(APPEND inodes ${CMAKE_MATCH_1})
                math(EXPR kib "${kib} + (${CMAKE_MATCH_2} + 1023) / 1024")
            endif()
        endif()
    endforeach()
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
endfunction()

function(repack package tree)
    set_installed_size(${tree})
    execute_process(COMMAND find ${tree} -newermt @${epoch} -exec touch --no-dereference --date=@${epoch} {} +
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
        dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/repack)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    if(package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
        list(SORT files)
        set(sums "")
        foreach(path IN LISTS files)
            file(MD5 ${tree}/${path} sum)
            string(APPEND sums "${sum}  ${path}\n")
        endforeach()
        file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
        file(MAKE_DIRECTORY ${tree}/usr/share/doc)
        string(REGEX REPLACE "^.*/([^/_]+)-dbgsym_[^/]*$" "\\1" owner ${package})
        file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${owner}-dbgsym SYMBOLIC)
        execute_process(COMMAND find ${tree}/usr/lib/debug -type f -exec chmod 0644 {} + COMMAND_ERROR_IS_FATAL ANY)
        repack(${package} ${tree})
    elseif(package MATCHES "\\.deb$")
        foreach(script postinst postrm)
            if(NOT EXISTS ${tree}/DEBIAN/${script})
                continue()
            endif()
            file(READ ${tree}/DEBIAN/${script} text)
            # Only CPack's own script goes; anything else would be a surprise to lose.
            string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
            if(NOT text MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then ldconfig fi $")
                message(FATAL_ERROR "${package}: ${script} does more than run ldconfig: ${text}")
            endif()
            file(REMOVE ${tree}/DEBIAN/${script})
        endforeach()
        repack(${package} ${tree})
    endif()
endforeach()
