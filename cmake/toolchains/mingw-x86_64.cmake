# Toolchain of the 64-bit Windows program (PE32+), cross-built with mingw-w64; the tests of this
# build run under Wine.
set(TESSARIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
