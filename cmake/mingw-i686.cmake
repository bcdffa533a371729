# SPDX-License-Identifier: GPL-3.0-or-later
# 32-bit Windows, where the speech library lives.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARVW_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
