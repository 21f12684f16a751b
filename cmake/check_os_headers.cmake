# Fails when a unit outside src/platform includes an OS header, so the
# platform boundary stays a fact.  Run by CTest as
#   cmake -DSOURCE_DIR=<repo> -P cmake/check_os_headers.cmake
# Outside src/platform a unit may include the C++ standard library's headers
# (names without a dot or a folder: <cstdio>, <thread>), the libraries the
# build links (<nlohmann/...>, <gtest/...>, <gmock/...>, <pybind11/...>), and
# <stddef.h> and <stdint.h>, which the C API's header needs to be C; any other angle
# include (<unistd.h>, <signal.h>, <poll.h>, <sys/...>, <linux/...>) is the
# OS's.  Tests may use OS headers to set up their cases.
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE units RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cc ${SOURCE_DIR}/src/*.h)
set(offenders "")
foreach(unit IN LISTS units)
  if(unit MATCHES "^src/platform/" OR unit MATCHES "_test\\.cc$")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${unit} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
    if(header MATCHES "^(nlohmann|gtest|gmock|pybind11)/" OR header MATCHES "^std(def|int)\\.h$"
       OR NOT header MATCHES "[./]")
      continue()
    endif()
    list(APPEND offenders "${unit}: <${header}>")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "OS headers outside src/platform (add what is needed to platform.h):\n  ${text}")
endif()
