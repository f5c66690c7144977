# A test that the tree defines only with a tool present must not quietly go missing where the tool
# is: configured as scripts/build.sh does, but with the 64-bit cross compiler not found, the tree
# refuses to configure, naming it, rather than leave out the tests of the 64-bit prefix.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P tests/CheckToolsRequired.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G Ninja
                        "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchain-i686-mingw.cmake" -DSTAND_IN_64BIT_CXX=
                RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${WORK_DIR}")
string(REGEX REPLACE "[ \n]+" " " said "${output}")
if(rc EQUAL 0 OR NOT said MATCHES "x86_64-w64-mingw32-g\\+\\+-posix, the 64-bit cross compiler, is missing")
  message(FATAL_ERROR "without the 64-bit cross compiler the tree configured (exit code ${rc}), "
                      "or failed without naming it:\n${output}")
endif()
message(STATUS "without the 64-bit cross compiler the tree does not configure, and says why")
