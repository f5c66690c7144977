# The package's suite as the workflow's Windows job runs it, and the job's verdict. Packed at the
# top of windows-tests, beside JUnitResults.cmake and RunConditions.cmake, and run with the CMake
# whose CTest runs the suite:
#
#   cmake -DJUNIT=FILE [-DTESTS=NAME,NAME...] [-DCASES_THAT_NEED_WINDOWS=SUITE.CASE,...] -P windows-tests/RunTests.cmake
#
# It passes only when every test of the package, or every test named in TESTS (each of which must
# be in the package), is in CTest's JUnit file, written to FILE, with the status of a pass. CTest
# alone exits 0 when tests skip themselves, and counts a test whose program is missing among the
# skipped: neither is a pass here, nor is a failure or a time-out. TESTS is for the Wine copy of
# the job (tests/windows/WindowsJob.cmake), which runs a part of the package in every run of the
# suite; the job itself runs the whole package.
#
# A test program of GoogleTest (labelled gtest) passes when its cases skip themselves (GTEST_SKIP)
# or are disabled (DISABLED_), and leaves out of its report the cases that a filter or a shard
# left out; CTest passes it too. So each program is first asked for its own list of cases
# (--gtest_list_tests, with no GoogleTest variable set), and every case listed must be in its
# report (GTEST_OUTPUT, beside FILE) as one that ran. CASES_THAT_NEED_WINDOWS is for the Wine copy
# alone: the cases that skip themselves under Wine, by design, since only Windows itself can show
# them. The script refuses to start when a variable is set that changes what GoogleTest or CTest
# run or how a program starts (RunConditions.cmake names them).
#
# GpuTemp.exe is in the package once, under any letter case, and that copy is what the release
# ships. Run over the whole package, the script also requires the package's BUILD-INFO.txt
# (scripts/release.sh --build-info) to name that exe by its sha256, computed here from its bytes
# before any test runs and again after them all.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/RunConditions.cmake)
set(package "${CMAKE_CURRENT_LIST_DIR}")
if(NOT JUNIT)
  message(FATAL_ERROR "usage: cmake -DJUNIT=FILE [-DTESTS=NAME,NAME...] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
file(TO_CMAKE_PATH "${JUNIT}" JUNIT)
cmake_path(ABSOLUTE_PATH JUNIT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")

set(emulator_allowed "")
if(NOT CMAKE_HOST_WIN32)
  # The package run from Linux through Wine (GPUTEMP_TEST_EMULATOR), as the suite runs it.
  set(emulator_allowed EMULATOR_ALLOWED)
endif()
run_environment_problems(refused ${emulator_allowed})
if(refused)
  fail_with("${refused}" "nothing was run: the environment would change what the package's tests run")
endif()

# The package's tests, and those that are GoogleTest programs, with the name of each one's report.
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${package}" --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
set(packaged "")
set(gtest_tests "")
if(rc EQUAL 0)
  string(JSON count ERROR_VARIABLE unreadable LENGTH "${listing}" tests)
endif()
if(NOT rc EQUAL 0 OR unreadable OR NOT count GREATER 0)
  message(FATAL_ERROR "no tests in ${package} (ctest --show-only ended with ${rc}):\n${listing}")
endif()
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${listing}" tests ${index} name)
  list(APPEND packaged "${name}")
  set(labels "")
  string(JSON property_count ERROR_VARIABLE none LENGTH "${listing}" tests ${index} properties)
  if(NOT none AND property_count GREATER 0)
    math(EXPR last_property "${property_count} - 1")
    foreach(at RANGE ${last_property})
      string(JSON property GET "${listing}" tests ${index} properties ${at} name)
      if(property STREQUAL "LABELS")
        string(JSON labels GET "${listing}" tests ${index} properties ${at} value)
      endif()
    endforeach()
  endif()
  if(NOT labels MATCHES "\"gtest\"")
    continue()
  endif()
  # Its command up to the program (the emulator, if any, and the exe), without its arguments.
  string(JSON arguments GET "${listing}" tests ${index} command)
  string(JSON argument_count LENGTH "${arguments}")
  math(EXPR last_argument "${argument_count} - 1")
  set(launch_${name} "")
  foreach(at RANGE ${last_argument})
    string(JSON argument GET "${arguments}" ${at})
    list(APPEND launch_${name} "${argument}")
    if(argument MATCHES "\\.[Ee][Xx][Ee]$")
      list(APPEND gtest_tests "${name}")
      get_filename_component(program_${name} "${argument}" NAME_WE)
      get_filename_component(directory_${name} "${argument}" DIRECTORY)
      break()
    endif()
  endforeach()
endforeach()

set(expected ${packaged})
set(filter "")
if(DEFINED TESTS)
  string(REPLACE "," ";" expected "${TESTS}")
  set(absent ${expected})
  list(REMOVE_ITEM absent ${packaged})
  if(NOT expected OR absent)
    message(FATAL_ERROR "not in the package: ${absent} (of the tests asked for: ${TESTS})")
  endif()
  # Our tests' names are words: each is its own pattern.
  list(JOIN expected "|" patterns)
  set(filter -R "^(${patterns})$")
endif()
# The GoogleTest programs among the tests that run.
foreach(test IN LISTS gtest_tests)
  if(NOT test IN_LIST expected)
    list(REMOVE_ITEM gtest_tests "${test}")
  endif()
endforeach()

# The exe that runs is the exe that ships: one copy, and the build-info names its bytes. Checked
# before any test runs, and again after: a test, or anything beside the run, could replace it.
function(shipped_exe_problems out)
  package_exe_copies("${package}" copies)
  list(LENGTH copies copy_count)
  set(problem "")
  if(NOT copy_count EQUAL 1)
    list(JOIN copies ", " listed)
    set(problem "the package holds GpuTemp.exe ${copy_count} times, not once (${listed}): the copy that ships must be the one the tests ran")
  elseif(NOT DEFINED TESTS)
    set(build_info "${package}/BUILD-INFO.txt")
    file(SHA256 "${package}/${copies}" sha)
    if(NOT EXISTS "${build_info}")
      set(problem "the package has no BUILD-INFO.txt to name the exe that ships (scripts/release.sh --build-info writes it)")
    else()
      build_info_field("${build_info}" "GpuTemp.exe sha256" named unreadable)
      if(unreadable)
        set(problem "BUILD-INFO.txt cannot name the exe that ships: ${unreadable}")
      elseif(NOT named STREQUAL sha)
        set(problem "${copies}, the exe that the tests run, is not the one that BUILD-INFO.txt names: its sha256 is ${sha}, the build-info's ${named}")
      else()
        message(STATUS "${copies}, the exe that the tests run, is the one BUILD-INFO.txt names: sha256 ${sha}")
      endif()
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
shipped_exe_problems(before)
if(before)
  fail_with("before the tests: ${before}" "nothing was run: the package is not the one to ship")
endif()

# Each GoogleTest program's own list of its cases, with none of GoogleTest's variables set.
unset(ENV{GTEST_OUTPUT})
set(problems "")
foreach(test IN LISTS gtest_tests)
  set(program "${program_${test}}")
  execute_process(COMMAND ${launch_${test}} --gtest_list_tests WORKING_DIRECTORY "${directory_${test}}"
                  OUTPUT_VARIABLE listed ERROR_VARIABLE listing_errors RESULT_VARIABLE rc TIMEOUT 120)
  gtest_listed_cases("${listed}" listed_${test})
  if(NOT rc EQUAL 0 OR NOT listed_${test})
    list(APPEND problems "${test}: its program ${program} did not list its cases (--gtest_list_tests ended with ${rc}):\n${listed}${listing_errors}")
  endif()
endforeach()

file(REMOVE "${JUNIT}")
set(case_reports "${JUNIT}.cases")
file(REMOVE_RECURSE "${case_reports}")
set(programs_see_reports_at "${case_reports}")
if(NOT CMAKE_HOST_WIN32 AND NOT "$ENV{GPUTEMP_TEST_EMULATOR}" STREQUAL "")
  # The package run from Linux through Wine (GPUTEMP_TEST_EMULATOR): the programs see this
  # machine's root as drive Z:, and take a path without a drive for one below their own folder.
  set(programs_see_reports_at "Z:${case_reports}")
endif()
set(ENV{GTEST_OUTPUT} "xml:${programs_see_reports_at}/")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${package}" --output-on-failure --timeout 300
                        --no-tests=error --output-junit "${JUNIT}" ${filter}
                RESULT_VARIABLE rc)
unset(ENV{GTEST_OUTPUT})

if(NOT rc EQUAL 0)
  list(APPEND problems "CTest ended with ${rc}")
endif()
if(NOT EXISTS "${JUNIT}")
  list(APPEND problems "CTest wrote no JUnit file")
else()
  file(READ "${JUNIT}" results)
  # The installer's refusal is right (a real driver is never touched), and it means that this
  # machine cannot test GpuTemp: said first, in so many words.
  junit_status("${results}" install_driver_stand_in status why)
  if(status STREQUAL "notrun" AND why STREQUAL "SKIP_RETURN_CODE=77")
    string(CONCAT refused "This machine has an nvapi.dll in its system directory that is not GpuTemp's driver "
           "stand-in (a real NVIDIA driver?). It was left as it is, and the tests that need the stand-in did "
           "not run: the package must run on a Windows without an NVIDIA driver.")
    list(APPEND problems "${refused}")
  endif()
  junit_problems("${results}" "${expected}" unpassed)
  list(APPEND problems ${unpassed})
endif()
string(REPLACE "," ";" cases_that_need_windows "${CASES_THAT_NEED_WINDOWS}")
# Every GoogleTest program that ran wrote its report, and every case it listed is there as run.
foreach(test IN LISTS gtest_tests)
  set(program "${program_${test}}")
  if(NOT EXISTS "${case_reports}/${program}.xml")
    list(APPEND problems "${test}: its program ${program} wrote no report of its cases")
    continue()
  endif()
  file(READ "${case_reports}/${program}.xml" text)
  gtest_case_results("${text}" cases)
  foreach(case IN LISTS listed_${test})
    set(result "")
    foreach(case_and_result IN LISTS cases)
      string(FIND "${case_and_result}" "${case}=" at)
      if(at EQUAL 0)
        string(LENGTH "${case}=" length)
        string(SUBSTRING "${case_and_result}" ${length} -1 result)
        break()
      endif()
    endforeach()
    if(result STREQUAL "completed")
    elseif(result STREQUAL "")
      list(APPEND problems "${program}: its case ${case} is not in its report: it did not run (left out by a filter or a shard?)")
    elseif(result STREQUAL "skipped" AND case IN_LIST cases_that_need_windows)
      message(STATUS "${program}: ${case} skipped itself, as it must where only Windows itself can show it")
    elseif(result STREQUAL "skipped")
      list(APPEND problems "${program}: its case ${case} skipped itself, not passed")
    elseif(result STREQUAL "suppressed")
      list(APPEND problems "${program}: its case ${case} is disabled, not passed")
    else()
      list(APPEND problems "${program}: its case ${case} is reported ${result}, not passed")
    endif()
  endforeach()
endforeach()

shipped_exe_problems(after)
if(after)
  list(APPEND problems "after the tests: ${after}")
endif()
list(LENGTH expected count)
if(problems)
  fail_with("${problems}" "not every test asked for (${count}) ran and passed")
endif()
message(STATUS "every test asked for (${count}) ran and passed, and CTest's JUnit file says so")
