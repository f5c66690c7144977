# What must hold before the package's tests run, and again after: an environment that leaves
# GoogleTest and CTest to run every case of every test as the package defines them, and one
# GpuTemp.exe, which BUILD-INFO.txt names. Packed beside RunTests.cmake, which includes it;
# scripts/test.sh --windows-job checks the environment with it too (CheckRunEnvironment.cmake).

# fail_with(PROBLEMS SUMMARY): each problem on a line of its own, unwrapped, as the job's log shows
# it, then the summary as the error that ends the script.
function(fail_with problems summary)
  list(JOIN problems "\n" text)
  message("${text}")
  message(FATAL_ERROR "${summary}")
endfunction()

# run_environment_problems(OUT [EMULATOR_ALLOWED]): each variable of this process's environment
# that would change what runs or how a test program starts, with why. Names are compared in upper
# case: Windows, and Wine, read GTEST_FILTER under any case. Refused:
# - every GTEST_*: GoogleTest reads each of its flags from GTEST_<FLAG> (filter, also_run_disabled_tests,
#   repeat, shuffle, fail_fast, break_on_failure, output, list_tests...) and its shards from
#   GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX;
# - TESTBRIDGE_TEST_ONLY and TESTBRIDGE_TEST_RUNNER_FAIL_FAST, Bazel's, which GoogleTest takes as
#   its filter and its fail-fast;
# - every CTEST_* but CTEST_OUTPUT_ON_FAILURE and CTEST_PROGRESS_OUTPUT, which change only what it
#   prints, and CTEST_INTERACTIVE_DEBUG_MODE=1, which CTest itself gives the programs it starts
#   (so a script run by a test sees it); the others set its parallelism, what a run of no tests
#   means, whether a crash waits on a dialog; and CMAKE_CONFIG_TYPE, its configuration, which
#   picks the tests of one;
# - the project's own that the package's programs read: GPUTEMP_TEST_EMULATOR, which the package's
#   CTest files put before every program, and GPUTEMP_TEST_SCREEN_DPI, the DPI a case expects. On
#   Windows (and under Wine) every GPUTEMP_* is refused: a runner has none. EMULATOR_ALLOWED takes
#   GPUTEMP_TEST_EMULATOR, for the suite's own run of the package under Wine from Linux.
function(run_environment_problems out)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "EMULATOR_ALLOWED" "" "")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E environment OUTPUT_VARIABLE listing)
  string(REPLACE ";" "" listing "\n${listing}")
  string(REGEX MATCHALL "\n[^=\n]+=[^\n]*" variables "${listing}")
  set(problems "")
  foreach(variable IN LISTS variables)
    string(REGEX MATCH "^\n([^=]+)=(.*)$" _ "${variable}")
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    string(TOUPPER "${name}" upper)
    set(why "")
    if(upper MATCHES "^GTEST_")
      set(why "GoogleTest reads it as one of its flags (which cases run, how often, in which shard, how they report)")
    elseif(upper MATCHES "^TESTBRIDGE_TEST_(ONLY|RUNNER_FAIL_FAST)$")
      set(why "GoogleTest takes it as its filter or its fail-fast")
    elseif(upper MATCHES "^CTEST_" AND NOT upper MATCHES "^CTEST_(OUTPUT_ON_FAILURE|PROGRESS_OUTPUT)$"
           AND NOT (upper STREQUAL "CTEST_INTERACTIVE_DEBUG_MODE" AND value STREQUAL "1"))
      set(why "CTest reads it (how many tests run at once, what a run of none means, how a crash ends)")
    elseif(upper STREQUAL "CMAKE_CONFIG_TYPE")
      set(why "CTest takes it as the configuration whose tests run")
    elseif(upper STREQUAL "GPUTEMP_TEST_EMULATOR" AND ARG_EMULATOR_ALLOWED)
    elseif(upper MATCHES "^GPUTEMP_TEST_(EMULATOR|SCREEN_DPI)$" OR (CMAKE_HOST_WIN32 AND upper MATCHES "^GPUTEMP_"))
      set(why "the package's tests read it (what starts each program, or what a case expects)")
    endif()
    if(why)
      list(APPEND problems "${name} is set, and ${why}: unset it")
    endif()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# package_exe_copies(PACKAGE OUT): every file of the package named GpuTemp.exe in any letter case,
# relative to it. Windows finds a file under any case; the release takes only one.
function(package_exe_copies package out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${package}" "${package}/*")
  set(copies "")
  foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    string(TOLOWER "${name}" name)
    if(name STREQUAL "gputemp.exe")
      list(APPEND copies "${file}")
    endif()
  endforeach()
  set(${out} "${copies}" PARENT_SCOPE)
endfunction()

# build_info_field(FILE NAME VALUE PROBLEM): the value of the build-info's field NAME, read as
# scripts/release.sh reads it: a field is a line that starts with no blank and holds ": ", its
# name all before the first ": ", its value all after. PROBLEM is set when the file holds any
# field twice, or not this one.
function(build_info_field file name value problem)
  set(${value} "" PARENT_SCOPE)
  set(${problem} "" PARENT_SCOPE)
  file(READ "${file}" text)
  set(seen "\n")
  set(found "")
  set(have "")
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    string(FIND "${line}" ": " at)
    if(at LESS 1 OR line MATCHES "^[ \t]")
      continue()
    endif()
    string(SUBSTRING "${line}" 0 ${at} field)
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${line}" ${at} -1 field_value)
    string(FIND "${seen}" "\n${field}\n" twice)
    if(NOT twice EQUAL -1)
      set(${problem} "it holds the field '${field}' twice" PARENT_SCOPE)
      return()
    endif()
    string(APPEND seen "${field}\n")
    if(field STREQUAL name)
      set(found "${field_value}")
      set(have yes)
    endif()
  endwhile()
  if(NOT have)
    set(${problem} "it has no field '${name}'" PARENT_SCOPE)
  endif()
  set(${value} "${found}" PARENT_SCOPE)
endfunction()
