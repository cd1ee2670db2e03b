# tessarin_windows_resources(TARGET): gives a Windows executable the manifest, the icon and a
# version record made from the project version. The icon is the drawing of every platform
# (packaging/io.github.tessarin.Config.svg), rendered with rsvg-convert and put into a .ico with
# ImageMagick at build time; without either tool the program has none.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/../icon.cmake)
# On a Windows host "convert" is the system's disk converter: only ImageMagick 7's magick counts.
if(CMAKE_HOST_WIN32)
  find_program(TESSARIN_IMAGEMAGICK_CONVERT NAMES magick)
else()
  find_program(TESSARIN_IMAGEMAGICK_CONVERT NAMES magick convert)
endif()

function(tessarin_windows_resources target)
  set(TESSARIN_RESOURCE_TARGET ${target})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TESSARIN_MANIFEST_ARCHITECTURE amd64)
  else()
    set(TESSARIN_MANIFEST_ARCHITECTURE x86)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(TESSARIN_MANIFEST_FILE ${dir}/${target}.manifest)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tessarin-config.manifest.in ${TESSARIN_MANIFEST_FILE} @ONLY)

  set(icon ${dir}/tessarin-config.ico)
  set(depends ${TESSARIN_MANIFEST_FILE})
  set(pngs "")
  if(TESSARIN_IMAGEMAGICK_CONVERT)
    # The sizes Windows shows: lists, title bars, the desktop, large icon views.
    tessarin_icon_pngs(pngs ${dir}/icon 16 24 32 48 64 256)
  endif()
  if(pngs)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${TESSARIN_IMAGEMAGICK_CONVERT} ${pngs} ${icon}
      DEPENDS ${pngs}
      COMMENT "Putting the icon of ${target} together"
      VERBATIM)
    set(TESSARIN_ICON_LINE "1 ICON \"${icon}\"")
    list(APPEND depends ${icon})
  else()
    message(WARNING "ImageMagick's convert or rsvg-convert was not found: ${target}.exe gets no icon")
    set(TESSARIN_ICON_LINE "")
  endif()

  set(rc ${dir}/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/resources.rc.in ${rc} @ONLY)
  # windres reports no dependencies of its own: the build is told which files the .rc reads.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
