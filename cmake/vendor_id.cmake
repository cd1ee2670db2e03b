# The keyboard maker's USB vendor ID, read one way wherever it enters the build: four hexadecimal
# digits as lsusb prints them, with or without 0x, in any case. Everything downstream (the C++
# constant, the udev rule, the metainfo, the package texts) gets the one form 0xABCD, so that no
# tool reads 0123 as octal or 1209 as decimal.
#
# Included by the top CMakeLists.txt; the package scripts run it on its own to read a value the
# same way before anything is built:
#   cmake [-DTESSARIN_TARGET_VENDOR_ID=RAW] -P cmake/vendor_id.cmake
# prints 0xABCD on standard output, or nothing and the one-line reason on standard error.

set(TESSARIN_PLACEHOLDER_VENDOR_ID 0xFFF0)

# OUT_VAR = RAW as 0xABCD, or empty when RAW is no vendor ID; REASON_VAR = why, in one line.
function(tessarin_read_vendor_id raw out_var reason_var)
  set(hex "[0-9A-Fa-f]")
  if("${raw}" MATCHES "^(0[xX])?(${hex}${hex}${hex}${hex})$")
    string(TOUPPER "${CMAKE_MATCH_2}" digits)
    set(${out_var} "0x${digits}" PARENT_SCOPE)
    set(${reason_var} "" PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
    set(${reason_var}
        "the vendor ID \"${raw}\" is not four hexadecimal digits: write the ID as lsusb shows it, e.g. 1a2b"
        PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED TESSARIN_TARGET_VENDOR_ID)
    set(TESSARIN_TARGET_VENDOR_ID ${TESSARIN_PLACEHOLDER_VENDOR_ID})
  endif()
  tessarin_read_vendor_id("${TESSARIN_TARGET_VENDOR_ID}" id reason)
  if(id)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${id}")
  else()
    message(NOTICE "${reason}")
  endif()
  return()
endif()

# The cache entry TESSARIN_TARGET_VENDOR_ID (the placeholder until it is set), rewritten in the
# one form; a value that is no vendor ID stops the configuration with the reason alone.
function(tessarin_configure_vendor_id)
  set(TESSARIN_TARGET_VENDOR_ID "${TESSARIN_PLACEHOLDER_VENDOR_ID}" CACHE STRING
      "USB vendor ID of the keyboard's maker, four hex digits as lsusb shows them")
  tessarin_read_vendor_id("${TESSARIN_TARGET_VENDOR_ID}" id reason)
  if(NOT id)
    # The leading space keeps CMake from re-wrapping the line.
    message(FATAL_ERROR " ${reason}")
  endif()
  set(TESSARIN_TARGET_VENDOR_ID "${id}" CACHE STRING
      "USB vendor ID of the keyboard's maker, four hex digits as lsusb shows them" FORCE)
endfunction()
