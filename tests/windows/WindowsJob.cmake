# The workflow's Windows job, under Wine: Windows' own CMake and CTest (cmake.exe and ctest.exe,
# which scripts/setup.sh installs) run the package's own script, windows-tests/RunTests.cmake
# (tests/windows/RunTests.cmake), as the job's step does, from the folder above the package, in the
# 64-bit prefix and with the environment a Windows runner has (no variable of the project's own:
# ctest.exe starts the test programs itself). Any other variable that would change what runs, a
# GTEST_FILTER say, reaches the script, which refuses it as it does on the runner. The script is
# the job's verdict, here as on Windows: it passes only when every test asked for is in CTest's
# JUnit file as passed.
#
# -DWINDOWS_CMAKE=.../cmake.exe -DWINE64=.../wine64 -DSOURCE_DIR=... -DBUILD_DIR=...
# -DSTAND_IN_64BIT=.../nvapi.dll -DDESKTOP_SESSION=.../desktop-session.exe
# -DTESTS=NAME,NAME...: the tests of the package to run, each of which must be in it; the whole
#   package when GPUTEMP_WINDOWS_JOB=whole.
# -DCASES_THAT_NEED_WINDOWS=SUITE.CASE,...: the cases that skip themselves under Wine by design.
cmake_minimum_required(VERSION 3.20)
set(package windows-tests)
set(junit "${BUILD_DIR}/windows-job-results.xml")
set(only "-DTESTS=${TESTS}")
if("$ENV{GPUTEMP_WINDOWS_JOB}" STREQUAL "whole")
  set(only "")
endif()
if(NOT EXISTS "${WINDOWS_CMAKE}")
  message(FATAL_ERROR "no Windows CMake at ${WINDOWS_CMAKE}: scripts/setup.sh installs it")
endif()

# What runs here is what the job runs: its one command is this script of the package.
file(READ "${SOURCE_DIR}/.github/workflows/windows.yml" workflow)
string(FIND "${workflow}" "\n  windows:\n" at)
set(job "")
if(at GREATER -1)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${workflow}" ${at} -1 job)
  if(job MATCHES "\n  [A-Za-z0-9_-]+:\n")
    string(FIND "${job}" "${CMAKE_MATCH_0}" end)
    string(SUBSTRING "${job}" 0 ${end} job)
  endif()
endif()
string(REGEX MATCHALL "\n[ -]+run: [^\n]*" commands "${job}")
list(LENGTH commands count)
if(NOT count EQUAL 1 OR NOT commands MATCHES "run: cmake \"-DJUNIT=[^\"]+\" -P ${package}/RunTests.cmake$")
  message(FATAL_ERROR "the workflow's Windows job does not run, as its one command, "
          "cmake \"-DJUNIT=...\" -P ${package}/RunTests.cmake, which is what runs here:${commands}")
endif()

# The runner's environment: the Windows tests know nothing of Wine, nor of this suite's run.
unset(ENV{GPUTEMP_TEST_EMULATOR})
unset(ENV{GPUTEMP_WINDOWS_JOB})
set(ENV{WINEARCH} win64)
set(ENV{WINELOADER} "${WINE64}")

# A 64-bit build of the stand-in in the 64-bit system32, where a 32-bit program must never take it
# from (the 32-bit one goes to syswow64, by the package's own installer): Wine only. One that a run
# before this left behind is replaced.
set(system32 "$ENV{WINEPREFIX}/drive_c/windows/system32")
if(NOT IS_DIRECTORY "${system32}" OR NOT IS_DIRECTORY "$ENV{WINEPREFIX}/drive_c/windows/syswow64")
  message(FATAL_ERROR "no 64-bit Wine prefix at $ENV{WINEPREFIX}")
endif()
file(COPY_FILE "${STAND_IN_64BIT}" "${system32}/nvapi.dll")

# The desktop of a signed-in session, made before the first test opens a window and kept for the
# whole run (tests/windows/DesktopSession.cpp says why). Windows has it already. It is held until
# the flag goes or this process is gone (its /proc entry: killed, say); then it ends the run's
# Windows programs that are still running (those of a killed run) and takes the 64-bit stand-in
# away.
execute_process(COMMAND sh -c "echo $PPID" OUTPUT_VARIABLE this_run OUTPUT_STRIP_TRAILING_WHITESPACE)
set(session_flag "${BUILD_DIR}/windows-job-session")
set(session_log "${BUILD_DIR}/windows-job-session.log")
file(WRITE "${session_flag}" "")
file(REMOVE "${session_log}")
get_filename_component(windows_cmake_bin "${WINDOWS_CMAKE}" DIRECTORY)
execute_process(COMMAND sh -c "\"$1\" \"$2\" --remove \"Z:$3\" --end \"Z:$4\" --end \"Z:$5\" \"Z:$6\" \"Z:/proc/$7\" </dev/null >\"$8\" 2>&1 & echo $!"
                        sh "${WINE64}" "${DESKTOP_SESSION}" "${system32}/nvapi.dll" "${BUILD_DIR}/${package}"
                        "${windows_cmake_bin}" "${session_flag}" "${this_run}" "${session_log}"
                OUTPUT_VARIABLE session_pid OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(attempt RANGE 600)
  if(EXISTS "${session_log}")
    file(READ "${session_log}" session_output)
    if(session_output MATCHES "the desktop is ready")
      break()
    endif()
  endif()
  execute_process(COMMAND kill -0 ${session_pid} RESULT_VARIABLE gone)
  if(gone OR attempt EQUAL 600)
    file(REMOVE "${system32}/nvapi.dll" "${session_flag}")
    message(FATAL_ERROR "the desktop session did not start:\n${session_output}")
  endif()
  execute_process(COMMAND sleep 0.2)
endforeach()

# As the job runs it, but for where the JUnit file goes (a path of this machine, seen from Wine's Z:).
execute_process(COMMAND "${WINE64}" "${WINDOWS_CMAKE}" "-DJUNIT=Z:${junit}" ${only}
                        "-DCASES_THAT_NEED_WINDOWS=${CASES_THAT_NEED_WINDOWS}" -P ${package}/RunTests.cmake
                WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output
                TIMEOUT 2000)
file(REMOVE "${session_flag}")
execute_process(COMMAND sh -c "while kill -0 $1 2>/dev/null; do sleep 0.2; done" sh ${session_pid} TIMEOUT 60)
message("${output}")
if(EXISTS "${system32}/nvapi.dll")
  file(READ "${session_log}" session_output)
  message(FATAL_ERROR "the desktop session left the 64-bit stand-in in ${system32}:\n${session_output}")
endif()
# A run that ended by itself leaves no program of its own running: one that the holder had to end
# (a GpuTemp.exe that a test did not close, say) fails it, though every test passed.
file(READ "${session_log}" session_output)
string(REGEX MATCHALL "desktop-session: ended [^\n]*" left_running "${session_output}")
list(JOIN left_running "\n" left_running)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows job's step failed (exit code ${rc})\n${left_running}")
elseif(left_running)
  message(FATAL_ERROR "the run left programs running, which the desktop session then ended:\n${left_running}")
endif()
