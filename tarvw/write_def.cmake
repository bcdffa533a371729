# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.25)
# Writes a DLL's .def file from the list of entry points, at build time:
#   cmake -DENTRIES=tarvw_entries.h -DOUTPUT=file.def [-DWITHOUT=TARV_A,TARV_B] [-DALSO=name,name] -P write_def.cmake
# WITHOUT leaves entry points out, ALSO adds the DLL's own exports.
file(STRINGS ${ENTRIES} lines REGEX "^TARVW_ENTRY\\(")
string(REPLACE "," ";" without "${WITHOUT}")
string(REPLACE "," ";" also "${ALSO}")
set(exports "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^TARVW_ENTRY\\([^,]+, *([A-Za-z0-9_]+),")
        message(FATAL_ERROR "${ENTRIES}: cannot read the entry point on this line: ${line}")
    endif()
    set(name TARV_${CMAKE_MATCH_1})
    if(NOT name IN_LIST without)
        string(APPEND exports "    ${name}\n")
    endif()
endforeach()
foreach(name IN LISTS also)
    string(APPEND exports "    ${name}\n")
endforeach()
# Written only when it changes, so an unchanged list relinks nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "LIBRARY tarvw.dll\nEXPORTS\n${exports}" @ONLY)
