# The Windows job's verdict (RunTests.cmake), under Wine with Windows' own CMake and CTest as the
# job runs them, on small packages of its own: CTest files whose tests are Windows' cmake.exe made
# to pass, fail, skip (exit code 77) or outlast its time-out, a program that is not there, and a
# GoogleTest program one of whose cases skips itself. Each
# package gets the script and the check it includes, as the real package has them.
#
# -DWINDOWS_CMAKE=.../cmake.exe -DWINE64=.../wine64 -DSKIPPING_CASE=.../skipping-case.exe
# -DWORK_DIR=... (the packages, made again each run)
cmake_minimum_required(VERSION 3.20)
unset(ENV{GPUTEMP_TEST_EMULATOR})
set(ENV{WINEARCH} win64)
set(ENV{WINELOADER} "${WINE64}")
if(NOT EXISTS "${WINDOWS_CMAKE}")
  message(FATAL_ERROR "no Windows CMake at ${WINDOWS_CMAKE}: scripts/setup.sh installs it")
endif()

# case | its package's tests (name:kind) | -DTESTS, or - for the whole package |
# -DCASES_THAT_NEED_WINDOWS, or - for none | what the run says
set(cases
  "all passed|a:pass,b:pass|-|-|every test asked for (2) ran and passed"
  "a part asked for|a:pass,b:fail|a|-|every test asked for (1) ran and passed"
  "one skipped itself|a:pass,b:skip|-|-|b: notrun (SKIP_RETURN_CODE=77), not passed"
  "one's program is missing|a:pass,b:missing|-|-|b: notrun (Unable to find executable), not passed"
  "one failed|a:pass,b:fail|-|-|b: fail (Failed), not passed"
  "one timed out|a:pass,b:timeout|-|-|b: fail (Timeout), not passed"
  "one of a program's cases skipped itself|a:pass,b:caseskip|-|-|skipping-case: its case Skipping.OneCase skipped itself, not passed"
  "a case that only Windows can show skipped itself under Wine|a:pass,b:caseskip|-|Skipping.OneCase|every test asked for (2) ran and passed"
  "the installer refused a foreign driver|install_driver_stand_in:skip,a:pass|-|-|This machine has an nvapi.dll in its system directory that is not GpuTemp's driver stand-in (a real NVIDIA driver?)"
  "one asked for is not there|a:pass,b:pass|a,b,renamed|-|not in the package: renamed")

set(cmake "Z:${WINDOWS_CMAKE}")
set(program_of_pass "[==[${cmake}]==] -E true")
set(program_of_fail "[==[${cmake}]==] -E false")
set(program_of_skip "[==[${cmake}]==] -P skip.cmake")
set(program_of_timeout "[==[${cmake}]==] -E sleep 20")
set(program_of_missing "not-in-the-package.exe")
set(program_of_caseskip "[==[Z:${SKIPPING_CASE}]==]")
set(properties_of_skip "SKIP_RETURN_CODE 77")
set(properties_of_timeout "TIMEOUT 2")

file(REMOVE_RECURSE "${WORK_DIR}")
set(number 0)
set(failed "")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|(.*)$" _ "${case}")
  set(label "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" tests "${CMAKE_MATCH_2}")
  set(asked "${CMAKE_MATCH_3}")
  set(allowed "${CMAKE_MATCH_4}")
  set(said "${CMAKE_MATCH_5}")

  math(EXPR number "${number} + 1")
  set(package "${WORK_DIR}/${number}/windows-tests")
  set(text "")
  foreach(test IN LISTS tests)
    string(REGEX MATCH "^(.*):(.*)$" _ "${test}")
    set(name "${CMAKE_MATCH_1}")
    set(kind "${CMAKE_MATCH_2}")
    string(APPEND text "add_test(${name} ${program_of_${kind}})\n")
    if(DEFINED properties_of_${kind})
      string(APPEND text "set_tests_properties(${name} PROPERTIES ${properties_of_${kind}})\n")
    endif()
  endforeach()
  file(WRITE "${package}/CTestTestfile.cmake" "${text}")
  file(WRITE "${package}/skip.cmake" "cmake_language(EXIT 77)\n")
  file(COPY "${CMAKE_CURRENT_LIST_DIR}/RunTests.cmake" "${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake"
       DESTINATION "${package}")

  set(only "")
  if(NOT asked STREQUAL "-")
    set(only "-DTESTS=${asked}")
  endif()
  if(NOT allowed STREQUAL "-")
    list(APPEND only "-DCASES_THAT_NEED_WINDOWS=${allowed}")
  endif()
  execute_process(COMMAND "${WINE64}" "${WINDOWS_CMAKE}" -DJUNIT=results.xml ${only} -P windows-tests/RunTests.cmake
                  WORKING_DIRECTORY "${WORK_DIR}/${number}" RESULT_VARIABLE rc OUTPUT_VARIABLE output
                  ERROR_VARIABLE output TIMEOUT 120)
  set(expected fail)
  if(said MATCHES "^every test asked for")
    set(expected pass)
  endif()
  string(FIND "${output}" "${said}" at)
  set(ended fail)
  if(rc EQUAL 0)
    set(ended pass)
  endif()
  if(at EQUAL -1 OR NOT ended STREQUAL expected)
    list(APPEND failed "${label}: expected it to ${expected}, saying \"${said}\"; exit code ${rc}:\n${output}")
  else()
    message(STATUS "${label}: exit code ${rc}, \"${said}\"")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the Windows job's verdict passes only a package whose every test asked for ran and passed")
