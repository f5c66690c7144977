# The package's suite as the workflow's Windows job runs it, and the job's verdict. Packed at the
# top of windows-tests, beside JUnitResults.cmake, and run with the CMake whose CTest runs the
# suite:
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
# A test program of GoogleTest passes when its cases skip themselves (GTEST_SKIP), and so CTest
# passes it too: each program's own report of its cases (GTEST_OUTPUT, beside FILE) is read as
# well, and a skipped case is no pass either. CASES_THAT_NEED_WINDOWS is for the Wine copy alone:
# the cases that skip themselves under Wine, by design, since only Windows itself can show them.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake)
set(package "${CMAKE_CURRENT_LIST_DIR}")
if(NOT JUNIT)
  message(FATAL_ERROR "usage: cmake -DJUNIT=FILE [-DTESTS=NAME,NAME...] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
file(TO_CMAKE_PATH "${JUNIT}" JUNIT)
cmake_path(ABSOLUTE_PATH JUNIT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${package}" -N
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REGEX MATCHALL "Test +#[0-9]+: [^\r\n]+" packaged "${listing}")
list(TRANSFORM packaged REPLACE "Test +#[0-9]+: " "")
if(NOT rc EQUAL 0 OR NOT packaged)
  message(FATAL_ERROR "no tests in ${package} (ctest -N ended with ${rc}):\n${listing}")
endif()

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
                        --output-junit "${JUNIT}" ${filter}
                RESULT_VARIABLE rc)

set(problems "")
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
file(GLOB reports "${case_reports}/*.xml")
foreach(report IN LISTS reports)
  file(READ "${report}" text)
  get_filename_component(program "${report}" NAME_WE)
  gtest_skipped_cases("${text}" skipped)
  foreach(skipped_case IN LISTS skipped)
    if(skipped_case IN_LIST cases_that_need_windows)
      message(STATUS "${program}: ${skipped_case} skipped itself, as it must where only Windows itself can show it")
    else()
      list(APPEND problems "${program}: its case ${skipped_case} skipped itself, not passed")
    endif()
  endforeach()
endforeach()
list(LENGTH expected count)
if(problems)
  # Each on a line of its own, unwrapped, as the job's log shows it.
  list(JOIN problems "\n" text)
  message("${text}")
  message(FATAL_ERROR "not every test asked for (${count}) ran and passed")
endif()
message(STATUS "every test asked for (${count}) ran and passed, and CTest's JUnit file says so")
