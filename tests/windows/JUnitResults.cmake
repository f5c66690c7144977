# junit_problems(RESULTS EXPECTED OUT): what is wrong with the tests named in the list EXPECTED in a
# JUnit file that CTest wrote (its text, RESULTS): each must be there with the status "run", which
# CTest gives only to a test that passed. It writes "fail" with a failure element for a test that
# failed or timed out, and "notrun" with a skipped element both for a test that skipped itself and
# for one whose program is missing, which it counts among the skipped, not the failures.
function(junit_problems results expected out)
  set(problems "")
  foreach(name IN LISTS expected)
    if(NOT results MATCHES "<testcase name=\"${name}\"[^>]* status=\"([a-z]+)\"")
      list(APPEND problems "${name}: not in the JUnit file")
    elseif(NOT CMAKE_MATCH_1 STREQUAL "run")
      set(status "${CMAKE_MATCH_1}")
      set(why "")
      if(results MATCHES "<testcase name=\"${name}\"[^>]*>[ \t\r\n]*<(failure|skipped) message=\"([^\"]*)\"")
        set(why " (${CMAKE_MATCH_2})")
      endif()
      list(APPEND problems "${name}: ${status}${why}, not passed")
    endif()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()
