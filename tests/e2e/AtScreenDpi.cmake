# Runs end-to-end tests in a Wine session started at another screen DPI, then starts the prefix's
# session again at its own. Wine, as Windows at sign-in, gives a new screen DPI to the monitors
# only when a session starts: a program started in a running session keeps the session's.
#   -DEMULATOR=wine -DTEST_EXE= -DFILTER= -DDPI=
cmake_minimum_required(VERSION 3.21)
set(desktop_key "HKCU\\Control Panel\\Desktop")

# A new Wine server for the prefix, kept up between programs as scripts/wine-env.sh keeps it.
function(start_new_session)
  execute_process(COMMAND wineserver -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND wineserver -w OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND wineserver -p OUTPUT_QUIET ERROR_QUIET)
  # A console program first: a window program that is the first to reach a new server can wait
  # for ever.
  execute_process(COMMAND ${EMULATOR} reg query "${desktop_key}" OUTPUT_QUIET ERROR_QUIET)
endfunction()

execute_process(COMMAND ${EMULATOR} reg add "${desktop_key}" /v LogPixels /t REG_DWORD /d ${DPI} /f
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not set the screen DPI in the prefix (reg exit code ${rc})")
endif()
start_new_session()
set(ENV{GPUTEMP_TEST_SCREEN_DPI} ${DPI})
execute_process(COMMAND ${EMULATOR} "${TEST_EXE}" "--gtest_filter=${FILTER}" RESULT_VARIABLE test_rc)
unset(ENV{GPUTEMP_TEST_SCREEN_DPI})

# Back to the prefix's own DPI, whatever the tests found.
execute_process(COMMAND ${EMULATOR} reg delete "${desktop_key}" /v LogPixels /f OUTPUT_QUIET ERROR_QUIET)
start_new_session()
if(NOT test_rc EQUAL 0)
  message(FATAL_ERROR "the tests at ${DPI} DPI failed (exit code ${test_rc})")
endif()
