# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack after it made the zip: the source the programs were built
# from, as a zip beside it, so that each cpack gives both. The source
# package's own cpack runs this script too; it must not start another.
if(DEFINED ENV{TARVW_MAKING_SOURCE_ARCHIVE})
    return()
endif()
set(ENV{TARVW_MAKING_SOURCE_ARCHIVE} 1)
execute_process(COMMAND ${CPACK_TARVW_CPACK} --config ${CPACK_TARVW_SOURCE_CONFIG}
    WORKING_DIRECTORY ${CPACK_PACKAGE_DIRECTORY}
    RESULT_VARIABLE status)
unset(ENV{TARVW_MAKING_SOURCE_ARCHIVE})
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the source archive could not be made")
endif()
