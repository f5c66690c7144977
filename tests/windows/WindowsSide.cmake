# The suite as it runs on Windows itself, from the binaries built here: the Windows programs and
# their test definitions, packed into build/windows-tests, which `ctest --test-dir windows-tests`
# runs on a Windows machine. The CTest files of the build tree cannot serve there: they name this
# machine's paths and wine.
#
# windows_side_test(NAME TARGET [ARGS...]) marks the test NAME, which runs the program TARGET, as
# one that runs on Windows too (add_windows_test does so for every test it adds). Its properties
# are read at the end of its directory, so set_tests_properties may come after. Everything that
# lies beside its program (every .exe and .dll in the program's directory and below) is packed
# with it. Tests of the build host, and the Wine-only ones, are simply never marked.
#
# Set GPUTEMP_TEST_EMULATOR=wine to run the package under Wine (the suite does so, to try it).

set(WINDOWS_SIDE_PACKAGE ${CMAKE_BINARY_DIR}/windows-tests)
set(WINDOWS_SIDE_PROPERTIES DEPENDS ENVIRONMENT FAIL_REGULAR_EXPRESSION FIXTURES_CLEANUP FIXTURES_REQUIRED
    FIXTURES_SETUP LABELS PASS_REGULAR_EXPRESSION RESOURCE_LOCK RUN_SERIAL SKIP_REGULAR_EXPRESSION
    SKIP_RETURN_CODE TIMEOUT WILL_FAIL)

function(windows_side_test name target)
  # A deferred call reads variables when it runs: the arguments are written into it now.
  set(arguments "")
  foreach(argument IN ITEMS ${name} ${target} ${ARGN})
    string(APPEND arguments " [==[${argument}]==]")
  endforeach()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _windows_side_record ${arguments})")
endfunction()

function(_windows_side_record name target)
  get_target_property(directory ${target} BINARY_DIR)
  get_target_property(elsewhere ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(elsewhere)
    message(FATAL_ERROR "windows_side_test: ${target} sets RUNTIME_OUTPUT_DIRECTORY; its package place is its BINARY_DIR")
  endif()
  file(RELATIVE_PATH place ${CMAKE_BINARY_DIR} ${directory})

  set(text "add_test([==[${name}]==] \${emulator} $<TARGET_FILE_NAME:${target}>")
  foreach(argument IN LISTS ARGN)
    string(APPEND text " [==[${argument}]==]")
  endforeach()
  string(APPEND text ")\n")
  set(properties "")
  foreach(property IN LISTS WINDOWS_SIDE_PROPERTIES)
    get_test_property(${name} ${property} value)
    if(NOT value STREQUAL "NOTFOUND")
      string(APPEND properties " ${property} [==[${value}]==]")
    endif()
  endforeach()
  if(properties)
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES${properties})\n")
  endif()

  set_property(GLOBAL APPEND PROPERTY WINDOWS_SIDE_PLACES ${place})
  set_property(GLOBAL APPEND PROPERTY WINDOWS_SIDE_TARGETS ${target})
  set_property(GLOBAL APPEND_STRING PROPERTY "WINDOWS_SIDE_TESTS_${place}" "${text}")
endfunction()

# Called once every test is marked: writes the package's CTest files and the target that packs it.
function(windows_side_package)
  cmake_language(DEFER CALL _windows_side_package)
endfunction()

function(_windows_side_package)
  get_property(places GLOBAL PROPERTY WINDOWS_SIDE_PLACES)
  get_property(targets GLOBAL PROPERTY WINDOWS_SIDE_TARGETS)
  list(REMOVE_DUPLICATES places)
  list(SORT places)
  foreach(place IN LISTS places)
    get_property(tests GLOBAL PROPERTY "WINDOWS_SIDE_TESTS_${place}")
    file(GENERATE OUTPUT ${WINDOWS_SIDE_PACKAGE}/${place}/CTestTestfile.cmake
         CONTENT "# Made by tests/windows/WindowsSide.cmake.\nset(emulator \$ENV{GPUTEMP_TEST_EMULATOR})\n${tests}")
    # What a test directory builds, its copies of other targets included, is packed with it.
    get_property(built DIRECTORY ${CMAKE_BINARY_DIR}/${place} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${built})
  endforeach()
  string(REPLACE ";" " " subdirs "${places}")
  file(GENERATE OUTPUT ${WINDOWS_SIDE_PACKAGE}/CTestTestfile.cmake
       CONTENT "# Made by tests/windows/WindowsSide.cmake: the suite on Windows.\nsubdirs(${subdirs})\n")

  list(REMOVE_DUPLICATES targets)
  add_custom_target(windows_tests_package ALL
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPACKAGE_DIR=${WINDOWS_SIDE_PACKAGE}
            "-DPLACES=${places}" -P ${PROJECT_SOURCE_DIR}/tests/windows/Pack.cmake
    VERBATIM)
  add_dependencies(windows_tests_package ${targets} GpuTemp)
endfunction()
