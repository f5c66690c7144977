# An nvapi.dll that is not our stand-in, in the system directory as a real driver would be: the
# installer leaves it as it is, the tests that need the stand-in skip themselves saying why, and
# CTest passes; the Windows job's script (RunTests.cmake) fails, saying that the machine has a
# foreign driver. An older build of our own stand-in is replaced, and removed after. Run in the
# 32-bit prefix under Wine, on the package of the Windows-side tests, as Windows will run it.
include(${CMAKE_CURRENT_LIST_DIR}/WinePrefixDriver.cmake)
set(installer "${PACKAGE_DIR}/tests/windows/install-stand-in.exe")
set(stand_in "${PACKAGE_DIR}/tests/windows/nvapi-stand-in.dll")

function(run_installer command output result)
  execute_process(COMMAND ${EMULATOR} "${installer}" ${command} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  set(${output} "${out}" PARENT_SCOPE)
  set(${result} "${rc}" PARENT_SCOPE)
endfunction()

set_installed_driver_aside()

# Foreign files: a DLL of somebody else's (one of the prefix's own), and a file that is no DLL.
foreach(foreign IN ITEMS "another vendor's DLL" "not a DLL at all")
  if(foreign STREQUAL "another vendor's DLL")
    file(COPY_FILE "${system_directory}/version.dll" "${installed_driver}")
  else()
    file(WRITE "${installed_driver}" "not a DLL at all\n")
  endif()
  file(SHA256 "${installed_driver}" before)

  run_package_tests(output rc -V -R "^(e2e_program|sensor_system_directory_tests)$")
  expect_package_tests("${output}" "${foreign}: " Skipped
                       install_driver_stand_in e2e_program sensor_system_directory_tests remove_driver_stand_in)
  if(NOT rc EQUAL 0)
    problem("${foreign}: ctest failed (exit code ${rc})")
  endif()
  foreach(reason "is not GpuTemp's driver stand-in (a real NVIDIA driver?): left as it is, nothing installed"
                 "skipped: the system directory holds an nvapi.dll that is not our stand-in")
    string(FIND "${output}" "${reason}" at)
    if(at EQUAL -1)
      problem("${foreign}: the output does not say \"${reason}\"")
    endif()
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DJUNIT=${BUILD_DIR}/refusal-results.xml"
                          -DTESTS=install_driver_stand_in,e2e_program,sensor_system_directory_tests,remove_driver_stand_in
                          -P "${PACKAGE_DIR}/RunTests.cmake"
                  OUTPUT_VARIABLE job_output ERROR_VARIABLE job_output RESULT_VARIABLE job_rc)
  string(FIND "${job_output}" "This machine has an nvapi.dll in its system directory that is not GpuTemp's driver stand-in" at)
  if(job_rc EQUAL 0 OR at EQUAL -1)
    problem("${foreign}: the Windows job's script did not fail saying why (exit code ${job_rc}):\n${job_output}")
  endif()
  if(NOT EXISTS "${installed_driver}")
    problem("${foreign}: the foreign nvapi.dll was removed")
  else()
    file(SHA256 "${installed_driver}" after)
    if(NOT after STREQUAL before)
      problem("${foreign}: the foreign nvapi.dll was replaced")
    endif()
  endif()
  if(problems)
    message("${output}")
  endif()
endforeach()

# Our own stand-in, of another build: replaced by this one, and removed after.
file(COPY_FILE "${OTHER_STAND_IN_BUILD}" "${installed_driver}")
run_installer(install output rc)
set(installed "none")
if(EXISTS "${installed_driver}")
  file(SHA256 "${installed_driver}" installed)
endif()
file(SHA256 "${stand_in}" expected)
if(NOT rc EQUAL 0 OR NOT installed STREQUAL expected)
  problem("another build of the stand-in was not replaced (exit code ${rc}): ${output}")
endif()
foreach(pass "removed" "nothing left to remove")
  run_installer(remove output rc)
  if(NOT rc EQUAL 0 OR EXISTS "${installed_driver}")
    problem("remove, ${pass}: exit code ${rc}, file still there: ${output}")
  endif()
endforeach()

put_installed_driver_back_and_report()
