# Fails, naming each, when a variable is set that would change what the Windows job's tests run or
# how their programs start (RunConditions.cmake lists them and says why): scripts/test.sh
# --windows-job runs it first, as the job's own script does on the runner.
#   cmake -P tests/windows/CheckRunEnvironment.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/RunConditions.cmake)
run_environment_problems(problems)
if(problems)
  fail_with("${problems}" "the environment would change what the Windows job's tests run or how their programs start")
endif()
