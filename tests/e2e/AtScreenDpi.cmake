# Runs end-to-end tests in a Wine session started at another screen DPI, then starts the prefix's
# session again at its own. Wine, as Windows at sign-in, gives a new screen DPI to the monitors
# only when a session starts: a program started in a running session keeps the session's.
#   -DEMULATOR=wine -DTEST_EXE= -DFILTER= -DDPI=
#
# Every Wine program here writes to files, never to a pipe of CTest's: the programs that stay up
# with a session (its server, services and desktop) inherit what they were given, and CTest would
# wait for its pipe to close as long as they live.
cmake_minimum_required(VERSION 3.21)
set(desktop_key "HKCU\\Control Panel\\Desktop")
get_filename_component(output "${TEST_EXE}" DIRECTORY)
set(output "${output}/at-${DPI}-dpi.log")

# A new Wine server for the prefix, kept up between programs as scripts/wine-env.sh keeps it. A
# console program first: a window program that is the first to reach a new server can wait for ever.
function(start_new_session)
  execute_process(COMMAND sh -c "wineserver -k; wineserver -w; wineserver -p && \"$1\" reg query \"$2\""
                          sh ${EMULATOR} "${desktop_key}"
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
endfunction()

execute_process(COMMAND ${EMULATOR} reg add "${desktop_key}" /v LogPixels /t REG_DWORD /d ${DPI} /f
                INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not set the screen DPI in the prefix (reg exit code ${rc})")
endif()
start_new_session()
set(ENV{GPUTEMP_TEST_SCREEN_DPI} ${DPI})
execute_process(COMMAND ${EMULATOR} "${TEST_EXE}" "--gtest_filter=${FILTER}"
                INPUT_FILE /dev/null OUTPUT_FILE "${output}" ERROR_FILE "${output}" RESULT_VARIABLE test_rc)
unset(ENV{GPUTEMP_TEST_SCREEN_DPI})
file(READ "${output}" text)
message("${text}")

# Back to the prefix's own DPI, whatever the tests found.
execute_process(COMMAND ${EMULATOR} reg delete "${desktop_key}" /v LogPixels /f
                INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
start_new_session()
if(NOT test_rc EQUAL 0)
  message(FATAL_ERROR "the tests at ${DPI} DPI failed (exit code ${test_rc})")
endif()
