# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest for a Windows build made on Debian: Debian has no Windows build
# of it, but ships its sources (package googletest), built here with the
# project's own compiler.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Not our code: its warnings are its own. (It names its targets GTest::gtest
# and so on itself, as the installed package does.)
set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
