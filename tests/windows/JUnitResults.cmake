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

# gtest_skipped_cases(REPORT OUT): the cases (SUITE.CASE) that skipped themselves, in the report
# that a GoogleTest program writes of its cases (GTEST_OUTPUT=xml:...): each <testcase> there
# names its case, then its result, then its suite.
function(gtest_skipped_cases report out)
  string(REGEX MATCHALL "<testcase name=\"[^\"]*\"[^>]* result=\"skipped\"[^>]* classname=\"[^\"]*\"" found "${report}")
  set(cases "")
  foreach(element IN LISTS found)
    string(REGEX MATCH "^<testcase name=\"([^\"]*)\".* classname=\"([^\"]*)\"$" _ "${element}")
    list(APPEND cases "${CMAKE_MATCH_2}.${CMAKE_MATCH_1}")
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()
