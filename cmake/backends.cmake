# Which backend of the backend contract (src/device/api_declarations.h) a program is linked
# with. The device layer calls the functions declared there and exactly one backend defines
# them: a folder src/device/NAME/ whose CMakeLists.txt makes the object library
# tessarin_backend_NAME. `sim` (the simulated HID bus) and `null` (every call not supported)
# build everywhere; `native` is this platform's binding (win32 on Windows, linux on Linux, none
# elsewhere); any other folder is built when named in TESSARIN_EXTRA_BACKENDS. Each backend
# built is judged by the conformance suite (tests/device/). Backends are object libraries, so
# their code is part of the program whatever the order of the link line, and a static library
# never carries one.
if(WIN32)
  set(TESSARIN_NATIVE_BACKEND win32)
elseif(TESSARIN_LINUX)
  set(TESSARIN_NATIVE_BACKEND linux)
else()
  set(TESSARIN_NATIVE_BACKEND "")
endif()

set(TESSARIN_EXTRA_BACKENDS "" CACHE STRING "More backends to build and judge: folders of src/device/, by name")
set(TESSARIN_BACKENDS sim null ${TESSARIN_NATIVE_BACKEND} ${TESSARIN_EXTRA_BACKENDS})
list(REMOVE_DUPLICATES TESSARIN_BACKENDS)
foreach(backend ${TESSARIN_BACKENDS})
  if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/../src/device/${backend}/CMakeLists.txt)
    message(FATAL_ERROR "backend \"${backend}\": no src/device/${backend}/CMakeLists.txt")
  endif()
endforeach()

# tessarin_link_backend(TARGET NAME|native)
function(tessarin_link_backend target backend)
  if(backend STREQUAL "native")
    if(NOT TESSARIN_NATIVE_BACKEND)
      message(FATAL_ERROR "${target}: this platform has no native backend (test TESSARIN_NATIVE_BACKEND first)")
    endif()
    set(backend ${TESSARIN_NATIVE_BACKEND})
  endif()
  if(NOT backend IN_LIST TESSARIN_BACKENDS)
    message(FATAL_ERROR "${target}: no backend \"${backend}\" in this build (${TESSARIN_BACKENDS}): "
                        "name its folder of src/device/ in TESSARIN_EXTRA_BACKENDS")
  endif()
  target_link_libraries(${target} PRIVATE tessarin_backend_${backend})
endfunction()
