# The check of Windows' CTest's JUnit file, on a file as it writes one: a test that passed, one
# that timed out, one whose program is missing and one that skipped itself; the reading of a
# GoogleTest program's report of its cases, and of its own list of them, as GoogleTest writes
# them; and which variables the Windows job's script refuses here, on Linux (RunTestsTest.cmake
# tries them on its Windows side).
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/RunConditions.cmake)
set(results [==[<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="1" disabled="0" skipped="2" hostname="" time="98">
	<testcase name="window_again" classname="window_again" time="6.04264" status="run">
		<properties/>
		<system-out>done
</system-out>
	</testcase>
	<testcase name="window_first" classname="window_first" time="89.8945" status="fail">
		<failure message="Timeout"/>
		<properties/>
	</testcase>
	<testcase name="missing" classname="missing" time="0" status="notrun">
		<skipped message="Unable to find executable"/>
		<properties/>
		<system-out>Unable to find executable: missing.exe</system-out>
	</testcase>
	<testcase name="skipped" classname="skipped" time="3.2289" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
	</testcase>
</testsuite>
]==])
# tests asked for | the problems expected, joined by "/"
set(cases
  "window_again|"
  "window_first|window_first: fail (Timeout), not passed"
  "missing|missing: notrun (Unable to find executable), not passed"
  "skipped|skipped: notrun (SKIP_RETURN_CODE=77), not passed"
  "window|window: not in the JUnit file"
  "window_again,absent|absent: not in the JUnit file")
set(failed "")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|(.*)$" _ "${case}")
  string(REPLACE "," ";" asked "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  junit_problems("${results}" "${asked}" problems)
  list(JOIN problems "/" got)
  if(NOT got STREQUAL expected)
    list(APPEND failed "asked for ${asked}: expected '${expected}', got '${got}'")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()

set(report [==[<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="4" failures="0" disabled="1" errors="0" time="0.6" timestamp="2027-01-03T10:57:29.645" name="AllTests">
  <testsuite name="Kinds/Faults" tests="1" failures="0" disabled="0" skipped="0" errors="0" time="0" timestamp="2027-01-03T10:57:29.645">
    <testcase name="Become/ReadOfAddressZero" value_param="8-byte object &lt;00-A3 4F-00 B0-15 40-00&gt;" file="../tests/vcl/GuardedCallTest.cpp" line="179" status="run" result="completed" time="0" timestamp="2027-01-03T10:57:29.645" classname="Kinds/Faults" />
  </testsuite>
  <testsuite name="Search" tests="3" failures="0" disabled="1" skipped="1" errors="0" time="0.6" timestamp="2027-01-03T10:57:29.645">
    <testcase name="Ran" file="../tests/vcl/DllSearchTest.cpp" line="62" status="run" result="completed" time="0.5" timestamp="2027-01-03T10:57:29.646" classname="Search" />
    <testcase name="OnlyOnWindows" file="../tests/vcl/DllSearchTest.cpp" line="86" status="run" result="skipped" time="0" timestamp="2027-01-03T10:57:30.181" classname="Search">
      <skipped message="Windows only"><![CDATA[Windows only]]></skipped>
    </testcase>
    <testcase name="DISABLED_Later" file="../tests/vcl/DllSearchTest.cpp" line="95" status="notrun" result="suppressed" time="0" timestamp="2027-01-03T10:57:30.181" classname="Search" />
  </testsuite>
</testsuites>
]==])
gtest_case_results("${report}" got)
set(expected "Kinds/Faults.Become/ReadOfAddressZero=completed" "Search.Ran=completed" "Search.OnlyOnWindows=skipped"
             "Search.DISABLED_Later=suppressed")
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "a GoogleTest report read as [${got}], not [${expected}]")
endif()

# As --gtest_list_tests prints them (CRLF on Windows), after gtest_main's first line: a
# parameter's text, with what a CMake list would take apart, and a typed suite.
set(listing "Running main() from gtest_main.cc\r\nSearch.\r\n  Ran\r\n  DISABLED_Later\r\n"
            "Kinds/Faults.\r\n  Become/ReadOfAddressZero  # GetParam() = 8-byte object <00-A3 [4F;00]>\r\n"
            "Typed/0.  # TypeParam = int\r\n  Sums\r\n")
string(CONCAT listing ${listing})
gtest_listed_cases("${listing}" got)
set(expected "Search.Ran" "Search.DISABLED_Later" "Kinds/Faults.Become/ReadOfAddressZero" "Typed/0.Sums")
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "a GoogleTest list read as [${got}], not [${expected}]")
endif()

# variable | refused (1) or taken (0), with GPUTEMP_TEST_EMULATOR refused, as scripts/test.sh
# --windows-job runs the check
set(cases "GTEST_FILTER=-A.B|1" "gtest_filter=-A.B|1" "GTEST_TOTAL_SHARDS=2|1" "GTEST_REPEAT=2|1"
          "TESTBRIDGE_TEST_ONLY=A.B|1" "CTEST_PARALLEL_LEVEL=4|1" "CTEST_NO_TESTS_ACTION=ignore|1"
          "CTEST_INTERACTIVE_DEBUG_MODE=0|1" "CMAKE_CONFIG_TYPE=Debug|1" "GPUTEMP_TEST_EMULATOR=wine|1"
          "GPUTEMP_TEST_SCREEN_DPI=144|1" "CTEST_OUTPUT_ON_FAILURE=1|0" "CTEST_PROGRESS_OUTPUT=1|0"
          "CTEST_INTERACTIVE_DEBUG_MODE=1|0" "GPUTEMP_TEST_VM_MIRROR=http://mirror|0" "XML_OUTPUT_FILE=x.xml|0")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^=]+)=([^|]*)\\|([01])$" _ "${case}")
  set(name "${CMAKE_MATCH_1}")
  set(refused "${CMAKE_MATCH_3}")
  set(before "$ENV{${name}}")
  set(ENV{${name}} "${CMAKE_MATCH_2}")
  run_environment_problems(problems)
  set(ENV{${name}} "${before}")
  if(before STREQUAL "")
    unset(ENV{${name}})
  endif()
  list(FILTER problems INCLUDE REGEX "^${name} is set")
  if(refused AND NOT problems)
    list(APPEND failed "the environment check took ${case}")
  elseif(NOT refused AND problems)
    list(APPEND failed "the environment check refused ${case}: ${problems}")
  endif()
endforeach()
# The suite's own run of the package under Wine from Linux names its emulator.
set(ENV{GPUTEMP_TEST_EMULATOR} wine)
run_environment_problems(problems EMULATOR_ALLOWED)
unset(ENV{GPUTEMP_TEST_EMULATOR})
list(FILTER problems INCLUDE REGEX "^GPUTEMP_TEST_EMULATOR")
if(problems)
  list(APPEND failed "the environment check refused the suite's own emulator: ${problems}")
endif()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the JUnit check passes only what passed, a GoogleTest report and list are read case by case, "
               "and the variables that change what runs are refused")
