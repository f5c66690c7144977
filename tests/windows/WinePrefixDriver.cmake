# Shared by the Wine-only checks of tests/windows: the nvapi.dll of the 32-bit prefix's system
# directory, set aside while a check changes it and put back after, whatever the check found.
cmake_minimum_required(VERSION 3.21)
set(system_directory "$ENV{WINEPREFIX}/drive_c/windows/system32")
set(installed_driver "${system_directory}/nvapi.dll")
set(set_aside_driver "${installed_driver}.set-aside-by-check")
set(ENV{GPUTEMP_TEST_EMULATOR} "${EMULATOR}")
set(problems "")

function(set_installed_driver_aside)
  if(NOT IS_DIRECTORY "${system_directory}")
    message(FATAL_ERROR "no Wine prefix at $ENV{WINEPREFIX}")
  endif()
  if(EXISTS "${installed_driver}")
    file(RENAME "${installed_driver}" "${set_aside_driver}")
  endif()
endfunction()

# Puts the prefix back as it was, then fails with every problem noted, if any.
function(put_installed_driver_back_and_report)
  file(REMOVE "${installed_driver}")
  if(EXISTS "${set_aside_driver}")
    file(RENAME "${set_aside_driver}" "${installed_driver}")
  endif()
  if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

function(problem text)
  set(problems ${problems} "${text}" PARENT_SCOPE)
endfunction()

# run_package_tests(OUTPUT_VARIABLE RESULT_VARIABLE ctest arguments...): the package's suite
# as Windows runs it, under the emulator.
function(run_package_tests output result)
  execute_process(COMMAND "${CTEST}" --test-dir "${PACKAGE_DIR}" --no-tests=error ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  set(${output} "${out}" PARENT_SCOPE)
  set(${result} "${rc}" PARENT_SCOPE)
endfunction()

# expect_package_tests(OUTPUT CONTEXT STATUS NAMES...): notes a problem for each test named whose
# status in the package's run (its OUTPUT) is not STATUS (Passed, Skipped...).
function(expect_package_tests output context expected)
  foreach(name IN LISTS ARGN)
    set(status "not run")
    if("${output}" MATCHES "Test +#[0-9]+: ${name} \\.+[ *]*([A-Za-z]+)")
      set(status "${CMAKE_MATCH_1}")
    endif()
    if(NOT status STREQUAL expected)
      list(APPEND problems "${context}${name}: ${status}, not ${expected}")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()
