# The package of the Windows-side tests (tests/windows/WindowsSide.cmake), tried under Wine:
# - it holds every test of the build tree that is not a host-side, 64-bit-prefix or Wine-only one,
#   so that a test added without being marked is caught here rather than missed on Windows;
# - a part of it runs as Windows will run it, from the package alone: the stand-in installed by
#   the installer beside it and removed again, a test of the system directory in between.
include(${CMAKE_CURRENT_LIST_DIR}/WinePrefixDriver.cmake)

function(test_names directory names)
  execute_process(COMMAND "${CTEST}" --test-dir "${directory}" -N ${ARGN} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ctest -N failed in ${directory}")
  endif()
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${listing}")
  list(TRANSFORM lines REPLACE "Test +#[0-9]+: " "")
  list(SORT lines)
  set(${names} "${lines}" PARENT_SCOPE)
endfunction()

test_names("${BUILD_DIR}" expected -LE "^(host|win64|wine-only)$")
test_names("${PACKAGE_DIR}" packed)
if(NOT expected)
  message(FATAL_ERROR "no tests listed in ${BUILD_DIR}")
endif()
set(missing ${expected})
list(REMOVE_ITEM missing ${packed})
set(extra ${packed})
list(REMOVE_ITEM extra ${expected})
if(missing)
  message(FATAL_ERROR "Not in the Windows package: ${missing}. Add a test that runs on Windows with "
          "add_windows_test or add_windows_side_test; label one that cannot host, win64 or wine-only.")
endif()
if(extra)
  message(FATAL_ERROR "In the Windows package but not in the build tree: ${extra}")
endif()
list(LENGTH packed count)
message(STATUS "the package holds all ${count} tests that run on Windows")

set_installed_driver_aside()
run_package_tests(output rc --output-on-failure -R "^(vcl_unicode_string|sensor_system_directory_tests)$")
message("${output}")
if(NOT rc EQUAL 0)
  problem("the package's tests failed under Wine")
endif()
expect_package_tests("${output}" "" Passed
                     install_driver_stand_in sensor_system_directory_tests remove_driver_stand_in vcl_unicode_string)
if(EXISTS "${installed_driver}")
  problem("the package's remove step left ${installed_driver}")
endif()
put_installed_driver_back_and_report()
