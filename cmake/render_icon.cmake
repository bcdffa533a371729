# SPDX-License-Identifier: GPL-3.0-or-later
# The icon is drawn once, as an SVG; each place that needs it as pixels
# renders it at the sizes it needs. render_icon(<list> <folder> <size>...)
# renders <folder>/<size>/tarvw-check.png for each size and sets <list> to
# the files.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
# Each PNG's time is the source's release time, not the time it was drawn:
# Qt's resource compiler stores the files' times in the program, and two
# builds of one commit must be the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(icon_epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND dpkg-parsechangelog -l ${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog -STimestamp
        OUTPUT_VARIABLE icon_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

function(render_icon out_var folder)
    set(svg ${PROJECT_SOURCE_DIR}/packaging/tarvw-check.svg)
    set(pngs)
    foreach(size ${ARGN})
        set(png ${folder}/${size}/tarvw-check.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/${size}
            COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
            COMMAND touch --date=@${icon_epoch} ${png}
            DEPENDS ${svg}
            VERBATIM)
        list(APPEND pngs ${png})
    endforeach()
    set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
