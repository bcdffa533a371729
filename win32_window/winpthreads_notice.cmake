# SPDX-License-Identifier: GPL-3.0-or-later
# The notice winpthreads' licence asks for, since every program in the zip
# has it linked in: its stanzas and licence text from the copyright file of
# Debian's mingw-w64, which built it.
#   cmake -DCOPYRIGHT=/usr/share/doc/.../copyright -DOUTPUT=file -P winpthreads_notice.cmake
file(READ ${COPYRIGHT} text)
# Paragraphs as list items: the file's own semicolons kept apart first.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n\n" ";" paragraphs "${text}")
set(kept)
foreach(paragraph IN LISTS paragraphs)
    if(paragraph MATCHES "^Files: mingw-w64-libraries/winpthreads/(\\*|include/pthread\\.h)\n" OR
       paragraph MATCHES "^License: expat\n ")
        list(APPEND kept "${paragraph}")
    endif()
endforeach()
list(LENGTH kept count)
if(NOT count EQUAL 3)
    message(FATAL_ERROR "${COPYRIGHT}: winpthreads' stanzas or the expat licence not found")
endif()
list(JOIN kept "\n\n" notice)
string(REPLACE "<semicolon>" ";" notice "${notice}")
set(text "The programs in this zip are linked with winpthreads, the POSIX threads
library of the mingw-w64 project. Its copyright and licence, as Debian's
mingw-w64 packages state them (${COPYRIGHT}):

${notice}

The C++ runtime and libgcc linked in with it are under the GNU General
Public License, version 3, with the GCC Runtime Library Exception, which
asks for no notice.
")
# With CR LF, as every text file in the zip.
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
