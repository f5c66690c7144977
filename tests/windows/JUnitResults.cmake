# What CTest's JUnit file (its text, RESULTS) says of one test. CTest writes the status "run" only
# for a test that passed; "fail" with a failure element for one that failed or timed out; and
# "notrun" with a skipped element both for a test that skipped itself and for one whose program is
# missing, which it counts among the skipped, not the failures.
#
# junit_status(RESULTS NAME STATUS WHY): the test's status ("" when it is not in the file) and the
# message of its failure or skipped element ("" when it has none).
function(junit_status results name status why)
  set(${status} "" PARENT_SCOPE)
  set(${why} "" PARENT_SCOPE)
  if(results MATCHES "<testcase name=\"${name}\"[^>]* status=\"([a-z]+)\"")
    set(${status} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    if(results MATCHES "<testcase name=\"${name}\"[^>]*>[ \t\r\n]*<(failure|skipped) message=\"([^\"]*)\"")
      set(${why} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# junit_problems(RESULTS EXPECTED OUT): what is wrong with the tests named in the list EXPECTED:
# each must be there with the status of a pass.
function(junit_problems results expected out)
  set(problems "")
  foreach(name IN LISTS expected)
    junit_status("${results}" "${name}" status why)
    if(status STREQUAL "")
      list(APPEND problems "${name}: not in the JUnit file")
    elseif(NOT status STREQUAL "run")
      if(why)
        set(why " (${why})")
      endif()
      list(APPEND problems "${name}: ${status}${why}, not passed")
    endif()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# gtest_case_results(REPORT OUT): each case of the report that a GoogleTest program writes of its
# cases (GTEST_OUTPUT=xml:...), as SUITE.CASE=RESULT: "completed" for a case that ran, "skipped"
# for one that skipped itself (GTEST_SKIP), "suppressed" for a disabled one (DISABLED_), which
# GoogleTest reports without running it. Each <testcase> there names its case, then its result,
# then its suite; one that does not is given as SUITE.CASE=unreadable.
function(gtest_case_results report out)
  # A value parameter's text may hold entities (&lt;), whose semicolons would split a CMake list.
  string(REPLACE ";" "" report "${report}")
  string(REGEX MATCHALL "<testcase [^>]*>" elements "${report}")
  set(cases "")
  foreach(element IN LISTS elements)
    if(element MATCHES "^<testcase name=\"([^\"]*)\"[^>]* result=\"([a-z]+)\"[^>]* classname=\"([^\"]*)\"")
      list(APPEND cases "${CMAKE_MATCH_3}.${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    else()
      string(REGEX MATCH "name=\"([^\"]*)\"" _ "${element}")
      list(APPEND cases "?.${CMAKE_MATCH_1}=unreadable")
    endif()
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

# gtest_listed_cases(LISTING OUT): each case, as SUITE.CASE, that a GoogleTest program's
# --gtest_list_tests printed: a suite's line ends in its "." (then perhaps "  # TypeParam = ..."),
# each of its cases follows on a line of its own, two spaces in (then perhaps "  # GetParam() =
# ..."). Disabled cases are listed too. Lines of other forms (gtest_main's "Running main() from
# ...") are not GoogleTest's list.
function(gtest_listed_cases listing out)
  # A parameter's text may hold what a CMake list takes apart or groups ([ ] \ ;); names never do.
  string(REGEX REPLACE "[][;\\\r]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(cases "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.(  #.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #][^ ]*)(  #.*)?$" AND suite)
      list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()
