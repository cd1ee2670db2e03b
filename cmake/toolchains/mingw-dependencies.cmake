# Read at the first project() of a mingw-w64 build: answers find_package() for the libraries
# whose Debian packages are built for Linux. GoogleTest is built for the target from Debian's
# sources; nlohmann_json is headers only, copied on their own so that no other host header can
# reach the target's compiler.
set(TESSARIN_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources (Debian's googletest package) to build for the target")

macro(tessarin_provide_dependency method package)
  if("${package}" STREQUAL "GTest")
    if(NOT TARGET GTest::gtest_main)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      add_subdirectory(${TESSARIN_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      foreach(_tessarin_target gtest gtest_main gmock gmock_main)
        # Third-party code: built with its own flags, not with this project's warnings.
        set_property(TARGET ${_tessarin_target} PROPERTY COMPILE_OPTIONS "")
        if(NOT TARGET GTest::${_tessarin_target})
          add_library(GTest::${_tessarin_target} ALIAS ${_tessarin_target})
        endif()
      endforeach()
    endif()
    set(GTest_FOUND TRUE)
  elseif("${package}" STREQUAL "nlohmann_json")
    if(NOT TARGET nlohmann_json::nlohmann_json)
      find_path(TESSARIN_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
                PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
      if(TESSARIN_NLOHMANN_JSON_INCLUDE_DIR)
        file(STRINGS ${TESSARIN_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/detail/abi_macros.hpp _tessarin_version
             REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
        string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3"
               nlohmann_json_VERSION "${_tessarin_version}")
        file(COPY ${TESSARIN_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
        add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
        target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-headers)
      endif()
    endif()
    if(TARGET nlohmann_json::nlohmann_json)
      set(nlohmann_json_FOUND TRUE)
    endif()
  endif()
endmacro()

cmake_language(SET_DEPENDENCY_PROVIDER tessarin_provide_dependency SUPPORTED_METHODS FIND_PACKAGE)
