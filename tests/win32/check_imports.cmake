# The DLLs a program imports statically, as objdump lists them, must not include hid.dll or
# setupapi.dll: the loader would look for those beside the program first.
#   cmake -DOBJDUMP=... -DPROGRAM=... -P check_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${status}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
string(TOLOWER "${imports}" imports)
# An empty list would pass the checks below whatever the program imports.
if(NOT imports MATCHES "kernel32\\.dll")
  message(FATAL_ERROR "${PROGRAM}: no import of kernel32.dll found in objdump's output; its format may have changed")
endif()
foreach(dll hid.dll setupapi.dll)
  if(imports MATCHES "name: ${dll}")
    message(FATAL_ERROR "${PROGRAM} imports ${dll} statically")
  endif()
endforeach()
