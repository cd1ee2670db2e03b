# The command-line programs start anew for every call a script makes: with the C++ runtime
# linked in, a start loads and binds only the C library (measured by `make bench-kernel`).
# glibc stays shared, so that its security updates reach the programs. The Windows builds
# link everything statically already (cmake/toolchains/mingw-common.cmake).
function(tessarin_static_cxx_runtime target)
  if(TESSARIN_LINUX AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT TESSARIN_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
