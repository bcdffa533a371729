# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of a Windows build: what the files themselves show, on every
# architecture, and the real program under Wine where it can run.

# Every DLL we build exports plain names, also where __stdcall decorates them.
add_test(NAME Windows.RecorderExportsPlainNames
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/pe_check.sh ${CMAKE_OBJDUMP} exports
        $<TARGET_FILE:recorder> $<TARGET_FILE:recorder_without_setpitch> $<TARGET_FILE:recorder_without_speech>)
# The program and the recorder need no DLL beyond the system's.
add_test(NAME Windows.NeedsOnlySystemDlls
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/pe_check.sh ${CMAKE_OBJDUMP} imports
        $<TARGET_FILE:tarvw-check> $<TARGET_FILE:recorder>)

# The real program under wine64 on Xvfb, driven with xdotool.
if(TESTS_RUN_HERE AND CMAKE_CROSSCOMPILING)
    add_test(NAME EndToEnd.Win32WindowUnderWine
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/win32_e2e.py
            $<TARGET_FILE:tarvw-check> ${RECORDER_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(EndToEnd.Win32WindowUnderWine PROPERTIES TIMEOUT 600)
endif()
