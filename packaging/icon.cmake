# The program's icon: one drawing, packaging/io.github.tessarin.Config.svg, rendered to PNGs at
# build time with rsvg-convert for the hicolor theme, the Qt window and the Windows .ico.
find_program(TESSARIN_RSVG_CONVERT rsvg-convert)
set(TESSARIN_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/io.github.tessarin.Config.svg)

# tessarin_icon_pngs(OUT DIR SIZE...): custom commands that render DIR/SIZE.png for each size;
# OUT gets the list of PNGs, empty when rsvg-convert is missing (then a warning says so).
function(tessarin_icon_pngs out dir)
  if(NOT TESSARIN_RSVG_CONVERT)
    message(WARNING "rsvg-convert (librsvg2-bin) was not found: the icon is not rendered in ${dir}")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(pngs "")
  foreach(size IN LISTS ARGN)
    set(png ${dir}/${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${TESSARIN_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${TESSARIN_ICON_SVG}
      DEPENDS ${TESSARIN_ICON_SVG}
      COMMENT "Rendering the ${size}-pixel icon"
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${out} ${pngs} PARENT_SCOPE)
endfunction()
