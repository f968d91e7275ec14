# Writes the source of vivevod::buildNumber() (src/platform/BuildNumber.h) at every build, and
# touches it only when the number changed, so that a build of the same commit recompiles nothing.
# Script mode: cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file.cpp> [-DOVERRIDE=<number>] -P BuildNumber.cmake
#
# The number is OVERRIDE when it is given (the cache entry VIVEVOD_BUILD_NUMBER, for builds of a
# source archive or of a release), else the number of commits in the tree's git history, which
# grows with every commit; "0" outside a git checkout.
if(NOT "${OVERRIDE}" STREQUAL "")
  set(_number "${OVERRIDE}")
else()
  set(_number "0")
  find_program(_git git)
  if(_git)
    execute_process(COMMAND ${_git} -C ${SOURCE_DIR} rev-list --count HEAD
                    OUTPUT_VARIABLE _count OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _status ERROR_QUIET)
    if(_status EQUAL 0 AND _count MATCHES "^[0-9]+$")
      set(_number "${_count}")
    endif()
  endif()
endif()
string(REPLACE "\\" "\\\\" _number "${_number}")
string(REPLACE "\"" "\\\"" _number "${_number}")
set(_text "// Written at build time by cmake/BuildNumber.cmake.
#include \"platform/BuildNumber.h\"

const char* vivevod::buildNumber() {
    return \"${_number}\";
}
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_text}")
