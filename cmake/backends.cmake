# Which backend of src/device/api_declarations.h a program is linked with. The device layer
# calls the functions declared there and exactly one backend defines them: `sim`, the simulated
# HID bus, or `native`, this platform's binding (win32 on Windows, linux on Linux, none
# elsewhere). Backends are object libraries, so their code is part of the program whatever the
# order of the link line, and a static library never carries one.
if(WIN32)
  set(TESSARIN_NATIVE_BACKEND win32)
elseif(TESSARIN_LINUX)
  set(TESSARIN_NATIVE_BACKEND linux)
else()
  set(TESSARIN_NATIVE_BACKEND "")
endif()

# tessarin_link_backend(TARGET sim|native)
function(tessarin_link_backend target backend)
  if(backend STREQUAL "native")
    if(NOT TESSARIN_NATIVE_BACKEND)
      message(FATAL_ERROR "${target}: this platform has no native backend (test TESSARIN_NATIVE_BACKEND first)")
    endif()
    set(backend ${TESSARIN_NATIVE_BACKEND})
  elseif(NOT backend STREQUAL "sim")
    message(FATAL_ERROR "${target}: unknown backend \"${backend}\": expected sim or native")
  endif()
  target_link_libraries(${target} PRIVATE tessarin_backend_${backend})
endfunction()
