# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of a Windows build: what the files themselves show, on every
# architecture, and the real program under Wine where it can run.

# Every test of this build, the binding's and the window logic's included,
# is one of the Windows tier.
set_property(DIRECTORY APPEND PROPERTY LABELS windows)

# Every DLL we build exports plain names, also where __stdcall decorates them.
add_test(NAME Windows.RecorderExportsPlainNames
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/pe_check.sh ${CMAKE_OBJDUMP} exports
        $<TARGET_FILE:recorder> $<TARGET_FILE:recorder_without_setpitch> $<TARGET_FILE:recorder_without_speech>
        $<TARGET_FILE:access_violation> $<TARGET_FILE:stack_overflow> $<TARGET_FILE:exit_process>
        $<TARGET_FILE:close_hangs> $<TARGET_FILE:tone> $<TARGET_FILE:tone_silent>)
# The programs and the recorder need no DLL beyond the system's.
add_test(NAME Windows.NeedsOnlySystemDlls
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/pe_check.sh ${CMAKE_OBJDUMP} imports
        $<TARGET_FILE:tarvw-check> $<TARGET_FILE:tarvw-probe> $<TARGET_FILE:recorder>)

# Every DLL the tests load as a library: named as on Windows, with no "lib"
# before it, in a folder of its own below hostile/ (TARVW_HOSTILE_DIR), as a
# user puts a tarvw.dll beside the program.
function(place_fixture_dll target output_name folder)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${output_name}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/hostile/${folder}
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/hostile/${folder})
endfunction()

# Libraries that misbehave as Windows libraries nobody here wrote do, each a
# tarvw.dll in a folder of its own, exporting plain names.
function(add_hostile_dll target define)
    add_library(${target} SHARED windows/hostile_win32.cpp)
    target_link_libraries(${target} PRIVATE tarvw_contract)
    target_compile_definitions(${target} PRIVATE TARVW_BUILDING_LIBRARY ${define})
    place_fixture_dll(${target} tarvw ${target})
    tarvw_plain_exports(${target})
endfunction()
add_hostile_dll(access_violation HOSTILE_ACCESS_VIOLATION)
add_hostile_dll(stack_overflow HOSTILE_STACK_OVERFLOW)
add_hostile_dll(exit_process HOSTILE_EXIT_PROCESS=0)
add_hostile_dll(exit_process_all_ones HOSTILE_EXIT_PROCESS=0xFFFFFFFF)
add_hostile_dll(close_hangs HOSTILE_CLOSE_HANGS)
add_hostile_dll(speech_hangs HOSTILE_SPEECH_HANGS)
add_hostile_dll(own_filter "HOSTILE_OWN_FILTER;HOSTILE_ACCESS_VIOLATION")
add_hostile_dll(open_box HOSTILE_OPEN_BOX)
target_link_libraries(open_box PRIVATE user32)

# DLLs that speak with a known synthetic voice through waveOut, for the
# probe's listening, from the same source as the Linux ones: one that
# follows volume, speed and pitch, and one that plays nothing.
function(add_tone_dll target)
    add_library(${target} SHARED fixtures/sound_tone.cpp)
    target_link_libraries(${target} PRIVATE tarvw_contract Threads::Threads winmm)
    target_compile_definitions(${target} PRIVATE TARVW_BUILDING_LIBRARY ${ARGN})
    place_fixture_dll(${target} tarvw ${target})
    tarvw_plain_exports(${target})
endfunction()
add_tone_dll(tone)
add_tone_dll(tone_silent TONE_SILENT)
add_tone_dll(tone_delayed TONE_DELAY_MS=300)

# A tarvw.dll whose import is not where the loader looks, and one that needs
# a DLL beside it that needs the missing one in turn.
function(add_helper_dll target output_name folder)
    add_library(${target} SHARED windows/helper_win32.cpp)
    target_compile_definitions(${target} PRIVATE ${ARGN})
    place_fixture_dll(${target} ${output_name} ${folder})
endfunction()
add_helper_dll(absent_helper tarvw-absent elsewhere)
add_helper_dll(middle_helper tarvw-middle needs_chain HELPER_NEEDS_HELPER)
target_link_libraries(middle_helper PRIVATE absent_helper)
add_hostile_dll(needs_absent HOSTILE_NEEDS=tarvw_helper)
target_link_libraries(needs_absent PRIVATE absent_helper)
add_hostile_dll(needs_chain HOSTILE_NEEDS=tarvw_middle)
target_link_libraries(needs_chain PRIVATE middle_helper)

# DLLs built from the header alone, with no .def: every entry point only
# under its decorated name, as mingw (TARV_Open@4) and MSVC (_TARV_Open@4)
# name it in a 32-bit DLL.
function(add_decorated_dll target)
    add_library(${target} SHARED windows/decorated_win32.cpp)
    target_compile_definitions(${target} PRIVATE ${ARGN})
    place_fixture_dll(${target} tarvw ${target})
endfunction()
add_decorated_dll(decorated_mingw)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_decorated_dll(decorated_msvc DECORATED_MSVC)
endif()
# The names a 32-bit compiler really gives, which the fixture sets by hand
# where the compiler decorates nothing.
add_test(NAME Windows.DecoratedNamesAreTheCompilers
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/pe_check.sh ${CMAKE_OBJDUMP} names $<TARGET_FILE:decorated_mingw>
        TARV_Open@4 TARV_GetVolume@4 TARV_GetSpeed@4 TARV_GetPitch@4 TARV_SetVolume@12 TARV_SetSpeed@8
        TARV_SetPitch@8 TARV_Speech@8 TARV_Stop@0 TARV_Close@0 TARV_GetNotifyStatus@0)

# The running window read from outside: its controls' sizes and fonts.
add_executable(window_metrics windows/window_metrics.cpp ${PROJECT_SOURCE_DIR}/win32_window/window_fonts.cpp
    ${PROJECT_SOURCE_DIR}/win32_window/dpi.cpp)
target_include_directories(window_metrics PRIVATE ${PROJECT_SOURCE_DIR}/win32_window)
target_link_libraries(window_metrics PRIVATE check_window text_encoding gdi32)
target_compile_definitions(window_metrics PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(window_metrics PRIVATE -municode)

# The window's command line, read as Windows splits it.
add_executable(command_line_test windows/command_line_test.cpp ${PROJECT_SOURCE_DIR}/win32_window/command_line.cpp)
target_include_directories(command_line_test PRIVATE ${PROJECT_SOURCE_DIR}/win32_window)
target_link_libraries(command_line_test PRIVATE tarvw_version GTest::gtest_main shell32)
target_compile_definitions(command_line_test PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
if(TESTS_RUN_HERE)
    gtest_discover_tests(command_line_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout})
endif()

# The zip and the source archive as cpack makes them, unpacked and checked;
# run from where they were unpacked where Wine can run them.
set(zip_run)
if(TESTS_RUN_HERE AND CMAKE_CROSSCOMPILING)
    set(zip_run run)
endif()
add_test(NAME Windows.ZipsHoldWhatTheyMust
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/zip_test.py ${CMAKE_BINARY_DIR}
        $<TARGET_FILE:recorder> ${zip_run})
set_tests_properties(Windows.ZipsHoldWhatTheyMust PROPERTIES TIMEOUT 600)

# A library that really faults in the call a test names, as on Linux.
add_library(crashes_on_demand SHARED fixtures/hostile.cpp)
target_link_libraries(crashes_on_demand PRIVATE tarvw_contract Threads::Threads)
target_compile_definitions(crashes_on_demand PRIVATE TARVW_BUILDING_LIBRARY HOSTILE_CRASHES_ON_DEMAND)
set_target_properties(crashes_on_demand PROPERTIES OUTPUT_NAME tarvw PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/crashes_on_demand)

# The real program under wine64 on Xvfb, driven with xdotool.
if(TESTS_RUN_HERE AND CMAKE_CROSSCOMPILING)
    # The console probe under wine64, as cmd.exe runs it, against the
    # recorder and the hostile libraries.
    add_test(NAME EndToEnd.Win32ProbeUnderWine
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/probe_e2e.py
            $<TARGET_FILE:tarvw-probe> ${RECORDER_DIR} ${CMAKE_CURRENT_BINARY_DIR}/hostile)
    set_tests_properties(EndToEnd.Win32ProbeUnderWine PROPERTIES TIMEOUT 600 COST 210)

    add_test(NAME EndToEnd.Win32WindowUnderWine
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/win32_e2e.py
            $<TARGET_FILE:tarvw-check> ${RECORDER_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:crashes_on_demand>)
    # COST (seconds, as measured) starts the two long ones first when tests run side by side.
    set_tests_properties(EndToEnd.Win32WindowUnderWine PROPERTIES TIMEOUT 900 COST 225
        ENVIRONMENT "TARVW_WINDOW_METRICS=$<TARGET_FILE:window_metrics>;TARVW_HOSTILE_DIR=${CMAKE_CURRENT_BINARY_DIR}/hostile")
endif()
