# The check of Windows' CTest's JUnit file, on a file as it writes one: a test that passed, one
# that timed out, one whose program is missing and one that skipped itself; and the reading of a
# GoogleTest program's report of its cases, as GoogleTest writes one.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake)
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
message(STATUS "the JUnit check passes only what passed, and a GoogleTest report is read case by case")
