# The check of Windows' CTest's JUnit file, on a file as it writes one: a test that passed, one
# that timed out, one whose program is missing and one that skipped itself.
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
message(STATUS "the JUnit check passes only what passed")
