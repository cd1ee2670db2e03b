# What both mingw-w64 toolchains share: the -posix compilers (the win32-thread ones lack
# std::thread and std::mutex), static linking, and Wine as the way to run what is built.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TESSARIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARIN_MINGW_TRIPLE}-windres)

# Headers and libraries of the target only; programs (windres, the image tools) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without -static the programs need the compiler's runtime DLLs, and Wine starts none of them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest (and try_run) start the programs through Wine, in a prefix owned by this build.
cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE _tessarin_toolchain_dir)
cmake_path(APPEND _tessarin_toolchain_dir ../../tools/wine/wine-run.sh OUTPUT_VARIABLE _tessarin_wine_run)
cmake_path(NORMAL_PATH _tessarin_wine_run)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_tessarin_wine_run} --prefix=${CMAKE_BINARY_DIR}/wine-prefix)
# Test discovery runs the test programs; under Wine that belongs to ctest, not to the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Libraries that the host has only as Linux builds come from their sources (GoogleTest).
list(APPEND CMAKE_PROJECT_TOP_LEVEL_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/mingw-dependencies.cmake)
list(REMOVE_DUPLICATES CMAKE_PROJECT_TOP_LEVEL_INCLUDES)
