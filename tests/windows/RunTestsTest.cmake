# The Windows job's verdict (RunTests.cmake), under Wine with Windows' own CMake and CTest as the
# job runs them, on small packages of its own: CTest files whose tests are Windows' cmake.exe made
# to pass, fail, skip (exit code 77), outlast its time-out or change the exe while the tests run, a
# program that is not there, a GoogleTest program one of whose cases skips itself, one with a
# disabled case, one whose test runs a part of its cases (a filter on its command line, a shard in
# its environment), and a test labelled as a GoogleTest program that writes no report of its
# cases. Each package gets the script and the checks it includes, as the real package has them,
# and a GpuTemp.exe with the BUILD-INFO.txt that names it, or a package whose exe or build-info is
# not as it must be. Some cases run with a variable set that the script must refuse, or take.
#
# -DWINDOWS_CMAKE=.../cmake.exe -DWINE64=.../wine64 -DSKIPPING_CASE=.../skipping-case.exe
# -DDISABLED_CASE=.../disabled-case.exe -DPROGRAM=.../GpuTemp.exe
# -DWORK_DIR=... (the packages, made again each run)
cmake_minimum_required(VERSION 3.20)
unset(ENV{GPUTEMP_TEST_EMULATOR})
unset(ENV{GPUTEMP_WINDOWS_JOB})
set(ENV{WINEARCH} win64)
set(ENV{WINELOADER} "${WINE64}")
if(NOT EXISTS "${WINDOWS_CMAKE}")
  message(FATAL_ERROR "no Windows CMake at ${WINDOWS_CMAKE}: scripts/setup.sh installs it")
endif()

# case | its package's tests (name:kind) | -DTESTS, or - for the whole package |
# -DCASES_THAT_NEED_WINDOWS, or - for none | its GpuTemp.exe (below) | a variable set for the run
# (NAME=VALUE), or - | what the run says
# GpuTemp.exe: "once" where the tests run it, which BUILD-INFO.txt names; "shipped copy" with a
# second copy at the package's top, one byte longer, and "copy in other case" with one named
# gpuTEMP.EXE; "changed" one byte longer than the build-info says; "no build-info"; "field twice"
# with the build-info's sha256 line twice; "field by pattern" with that line named GpuTemp_exe.
set(cases
  "all passed|a:pass,b:pass|-|-|once|-|every test asked for (2) ran and passed"
  "a part asked for|a:pass,b:fail|a|-|once|-|every test asked for (1) ran and passed"
  "one skipped itself|a:pass,b:skip|-|-|once|-|b: notrun (SKIP_RETURN_CODE=77), not passed"
  "one's program is missing|a:pass,b:missing|-|-|once|-|b: notrun (Unable to find executable), not passed"
  "one failed|a:pass,b:fail|-|-|once|-|b: fail (Failed), not passed"
  "one timed out|a:pass,b:timeout|-|-|once|-|b: fail (Timeout), not passed"
  "one of a program's cases skipped itself|a:pass,b:caseskip|-|-|once|-|skipping-case: its case Skipping.OneCase skipped itself, not passed"
  "a case that only Windows can show skipped itself under Wine|a:pass,b:caseskip|-|Skipping.OneCase|once|-|every test asked for (2) ran and passed"
  "one of a program's cases is disabled|a:pass,b:disabled|-|-|once|-|disabled-case: its case Disabled.DISABLED_NeverRuns is disabled, not passed"
  "a test filters its program's cases|a:pass,b:filtered|-|-|once|-|skipping-case: its case Skipping.OneCase is not in its report: it did not run"
  "a test runs one shard of its program's cases|a:pass,b:sharded|-|-|once|-|skipping-case: its case Skipping.OneCase is not in its report: it did not run"
  "a GoogleTest program wrote no report|a:pass,b:noreport|-|-|once|-|b: its program cmake wrote no report of its cases"
  "the installer refused a foreign driver|install_driver_stand_in:skip,a:pass|-|-|once|-|This machine has an nvapi.dll in its system directory that is not GpuTemp's driver stand-in (a real NVIDIA driver?)"
  "one asked for is not there|a:pass,b:pass|a,b,renamed|-|once|-|not in the package: renamed"
  "the shipped copy is not the tested one|a:pass,b:pass|-|-|shipped copy|-|before the tests: the package holds GpuTemp.exe 2 times, not once (GpuTemp.exe, tests/e2e/GpuTemp.exe)"
  "a second copy under another case|a:pass,b:pass|-|-|copy in other case|-|before the tests: the package holds GpuTemp.exe 2 times, not once (gpuTEMP.EXE, tests/e2e/GpuTemp.exe)"
  "the exe is not the one the build-info names|a:pass,b:pass|-|-|changed|-|before the tests: tests/e2e/GpuTemp.exe, the exe that the tests run, is not the one that BUILD-INFO.txt names"
  "a test changes the exe|a:pass,b:alters|-|-|once|-|after the tests: tests/e2e/GpuTemp.exe, the exe that the tests run, is not the one that BUILD-INFO.txt names"
  "no build-info|a:pass,b:pass|-|-|no build-info|-|before the tests: the package has no BUILD-INFO.txt"
  "the build-info names the exe twice|a:pass,b:pass|-|-|field twice|-|BUILD-INFO.txt cannot name the exe that ships: it holds the field 'GpuTemp.exe sha256' twice"
  "the build-info's field is another name|a:pass,b:pass|-|-|field by pattern|-|BUILD-INFO.txt cannot name the exe that ships: it has no field 'GpuTemp.exe sha256'"
  "a part asked for, no build-info|a:pass,b:pass|a|-|no build-info|-|every test asked for (1) ran and passed"
  "a GoogleTest filter is set|a:pass,b:caseskip|-|-|once|GTEST_FILTER=-Skipping.OneCase|GTEST_FILTER is set, and GoogleTest reads it as one of its flags"
  "a GoogleTest flag is set in lower case|a:pass,b:disabled|-|-|once|gtest_also_run_disabled_tests=1|gtest_also_run_disabled_tests is set, and GoogleTest reads it"
  "CTest's parallelism is set|a:pass,b:pass|-|-|once|CTEST_PARALLEL_LEVEL=4|CTEST_PARALLEL_LEVEL is set, and CTest reads it"
  "a launcher is set before every program|a:pass,b:pass|-|-|once|GPUTEMP_TEST_EMULATOR=cmd|GPUTEMP_TEST_EMULATOR is set, and the package's tests read it"
  "a variable of the project's is set|a:pass,b:pass|-|-|once|GPUTEMP_TEST_ANYTHING=1|GPUTEMP_TEST_ANYTHING is set, and the package's tests read it"
  "CTest's output on failure is set|a:pass,b:pass|-|-|once|CTEST_OUTPUT_ON_FAILURE=1|every test asked for (2) ran and passed")

set(cmake "Z:${WINDOWS_CMAKE}")
set(program_of_pass "[==[${cmake}]==] -E true")
set(program_of_fail "[==[${cmake}]==] -E false")
set(program_of_skip "[==[${cmake}]==] -P skip.cmake")
set(program_of_timeout "[==[${cmake}]==] -E sleep 20")
set(program_of_missing "not-in-the-package.exe")
set(program_of_caseskip "[==[Z:${SKIPPING_CASE}]==]")
set(program_of_disabled "[==[Z:${DISABLED_CASE}]==]")
set(program_of_filtered "[==[Z:${SKIPPING_CASE}]==] --gtest_filter=Skipping.AnotherCase")
set(program_of_sharded "[==[Z:${SKIPPING_CASE}]==]")
set(program_of_alters "[==[${cmake}]==] -P alter.cmake")
set(program_of_noreport "[==[${cmake}]==] -E true")
set(properties_of_skip "SKIP_RETURN_CODE 77")
set(properties_of_caseskip "LABELS gtest")
set(properties_of_disabled "LABELS gtest")
set(properties_of_noreport "LABELS gtest")
set(properties_of_filtered "LABELS gtest")
# GoogleTest gives the second shard of two the second case only.
set(properties_of_sharded "LABELS gtest ENVIRONMENT [==[GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=1]==]")
set(properties_of_timeout "TIMEOUT 2")

file(REMOVE_RECURSE "${WORK_DIR}")
set(number 0)
set(failed "")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|(.*)$" _ "${case}")
  set(label "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" tests "${CMAKE_MATCH_2}")
  set(asked "${CMAKE_MATCH_3}")
  set(allowed "${CMAKE_MATCH_4}")
  set(exe "${CMAKE_MATCH_5}")
  set(variable "${CMAKE_MATCH_6}")
  set(said "${CMAKE_MATCH_7}")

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
  file(WRITE "${package}/alter.cmake" "file(APPEND \"\${CMAKE_CURRENT_LIST_DIR}/tests/e2e/GpuTemp.exe\" \"\\n\")\n")
  file(COPY "${CMAKE_CURRENT_LIST_DIR}/RunTests.cmake" "${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake"
       "${CMAKE_CURRENT_LIST_DIR}/RunConditions.cmake" DESTINATION "${package}")
  file(MAKE_DIRECTORY "${package}/tests/e2e")
  file(COPY_FILE "${PROGRAM}" "${package}/tests/e2e/GpuTemp.exe")
  file(SHA256 "${package}/tests/e2e/GpuTemp.exe" sha)
  set(sha_field "GpuTemp.exe sha256: ${sha}\n")
  if(exe STREQUAL "field twice")
    string(APPEND sha_field "${sha_field}")
  elseif(exe STREQUAL "field by pattern")
    set(sha_field "GpuTemp_exe sha256: ${sha}\n")
  endif()
  if(NOT exe STREQUAL "no build-info")
    file(WRITE "${package}/BUILD-INFO.txt" "GpuTemp, a release build\ncommit: 1234\n${sha_field}")
  endif()
  if(exe STREQUAL "shipped copy")
    file(COPY_FILE "${PROGRAM}" "${package}/GpuTemp.exe")
    file(APPEND "${package}/GpuTemp.exe" "\n")
  elseif(exe STREQUAL "copy in other case")
    file(COPY_FILE "${PROGRAM}" "${package}/gpuTEMP.EXE")
  elseif(exe STREQUAL "changed")
    file(APPEND "${package}/tests/e2e/GpuTemp.exe" "\n")
  endif()

  set(only "")
  if(NOT asked STREQUAL "-")
    set(only "-DTESTS=${asked}")
  endif()
  if(NOT allowed STREQUAL "-")
    list(APPEND only "-DCASES_THAT_NEED_WINDOWS=${allowed}")
  endif()
  if(NOT variable STREQUAL "-")
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${variable}")
    set(variable_name "${CMAKE_MATCH_1}")
    set(ENV{${variable_name}} "${CMAKE_MATCH_2}")
  endif()
  execute_process(COMMAND "${WINE64}" "${WINDOWS_CMAKE}" -DJUNIT=results.xml ${only} -P windows-tests/RunTests.cmake
                  WORKING_DIRECTORY "${WORK_DIR}/${number}" RESULT_VARIABLE rc OUTPUT_VARIABLE output
                  ERROR_VARIABLE output TIMEOUT 120)
  if(NOT variable STREQUAL "-")
    unset(ENV{${variable_name}})
  endif()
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
