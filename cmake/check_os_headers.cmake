# Fails when a unit outside src/platform includes an OS header, so the
# platform boundary stays a fact.  Run by CTest as
#   cmake -DSOURCE_DIR=<repo> -P cmake/check_os_headers.cmake
# Tests may use OS headers to set up their cases.
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE units RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cc ${SOURCE_DIR}/src/*.h)
set(offenders "")
foreach(unit IN LISTS units)
  if(unit MATCHES "^src/platform/" OR unit MATCHES "_test\\.cc$")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${unit} includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*<(unistd|fcntl|dirent|pthread|sys/[a-z_]+)\\.h>")
  if(includes)
    list(APPEND offenders "${unit}: ${includes}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "OS headers outside src/platform (add what is needed to platform.h):\n  ${text}")
endif()
