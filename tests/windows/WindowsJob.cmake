# The workflow's Windows job, under Wine: Windows' own CTest (ctest.exe, which scripts/setup.sh
# installs) runs the package of the Windows-side tests as the job's step does, with its arguments,
# from the folder above the package, in the 64-bit prefix and with the environment a Windows runner
# has (no emulator variable: ctest.exe starts the test programs itself). It passes only when CTest
# passed and its JUnit file holds every test that was asked for, none of them failed.
#
# -DWINDOWS_CTEST=.../ctest.exe -DCTEST=this machine's ctest (lists the package's tests)
# -DWINE64=.../wine64 -DBUILD_DIR=... -DSTAND_IN_64BIT=.../nvapi.dll -DDESKTOP_SESSION=.../desktop-session.exe
# -DTESTS=regex: the package's tests to run; the whole package when GPUTEMP_WINDOWS_JOB=whole.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake)
set(package windows-tests)
set(junit "${BUILD_DIR}/windows-job-results.xml")
if("$ENV{GPUTEMP_WINDOWS_JOB}" STREQUAL "whole")
  set(TESTS "")
endif()
if(NOT EXISTS "${WINDOWS_CTEST}")
  message(FATAL_ERROR "no Windows CTest at ${WINDOWS_CTEST}: scripts/setup.sh installs it")
endif()

set(filter "")
if(TESTS)
  set(filter -R "${TESTS}")
endif()
execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}/${package}" -N ${filter}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" expected "${listing}")
list(TRANSFORM expected REPLACE "Test +#[0-9]+: " "")
if(NOT rc EQUAL 0 OR NOT expected)
  message(FATAL_ERROR "no tests in ${BUILD_DIR}/${package} match '${TESTS}'")
endif()

# The runner's environment: the Windows tests know nothing of Wine.
unset(ENV{GPUTEMP_TEST_EMULATOR})
set(ENV{WINEARCH} win64)
set(ENV{WINELOADER} "${WINE64}")

# A 64-bit build of the stand-in in the 64-bit system32, where a 32-bit program must never take it
# from (the 32-bit one goes to syswow64, by the package's own installer): Wine only.
set(system32 "$ENV{WINEPREFIX}/drive_c/windows/system32")
if(NOT IS_DIRECTORY "${system32}" OR NOT IS_DIRECTORY "$ENV{WINEPREFIX}/drive_c/windows/syswow64")
  message(FATAL_ERROR "no 64-bit Wine prefix at $ENV{WINEPREFIX}")
endif()
file(COPY_FILE "${STAND_IN_64BIT}" "${system32}/nvapi.dll")

# The desktop of a signed-in session, made before the first test opens a window and kept for the
# whole run (tests/windows/DesktopSession.cpp says why). Windows has it already.
set(session_flag "${BUILD_DIR}/windows-job-session")
set(session_log "${BUILD_DIR}/windows-job-session.log")
file(WRITE "${session_flag}" "")
file(REMOVE "${session_log}")
execute_process(COMMAND sh -c "\"$1\" \"$2\" \"Z:$3\" </dev/null >\"$4\" 2>&1 & echo $!"
                        sh "${WINE64}" "${DESKTOP_SESSION}" "${session_flag}" "${session_log}"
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

file(REMOVE "${junit}")
# As the job runs it, but for where the JUnit file goes (a path of this machine, seen from Wine's Z:).
execute_process(COMMAND "${WINE64}" "${WINDOWS_CTEST}" --test-dir ${package} --output-on-failure --timeout 300
                        --output-junit "Z:${junit}" ${filter}
                WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output
                TIMEOUT 2000)
file(REMOVE "${system32}/nvapi.dll" "${session_flag}")
execute_process(COMMAND sh -c "while kill -0 $1 2>/dev/null; do sleep 0.2; done" sh ${session_pid} TIMEOUT 60)
message("${output}")

set(problems "")
if(NOT rc EQUAL 0)
  list(APPEND problems "Windows' CTest ended with ${rc}")
endif()
if(NOT EXISTS "${junit}")
  list(APPEND problems "Windows' CTest wrote no JUnit file")
else()
  file(READ "${junit}" results)
  junit_problems("${results}" "${expected}" unpassed)
  list(APPEND problems ${unpassed})
endif()
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "the Windows job's step failed:\n${text}")
endif()
list(LENGTH expected count)
message(STATUS "Windows' CTest passed all ${count} tests asked for, and its JUnit file says so")
