cmake_minimum_required(VERSION 3.20)
# Configures and builds the GpuTemp target twice, in fresh directories whose paths differ (in
# length too, so that an embedded build path shifts everything after it), and fails unless the
# two exes are the same byte for byte. What differs between two machines differs between the two
# builds too: the second builds a copy of the sources at another path, in another time zone and
# locale, with another umask, and five years ahead where faketime is installed. Both directories
# stay behind when they differ.
#   -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= [-DTOOLCHAIN=] [-DBUILD_TYPE=]

set(first "${WORK_DIR}/a")
set(second "${WORK_DIR}/second-build-in-a-longer-path")
set(copied_sources "${WORK_DIR}/the-sources-copied-to-another-path")
set(configure_args -G "${GENERATOR}" -DBUILD_TESTING=OFF)
if(BUILD_TYPE)
  list(APPEND configure_args "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")

# The second build's sources: the files git tracks or would (as in the work tree), copied.
execute_process(COMMAND git -C "${SOURCE_DIR}" ls-files --cached --others --exclude-standard
                RESULT_VARIABLE rc OUTPUT_VARIABLE files ERROR_VARIABLE error)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "git cannot list the sources in ${SOURCE_DIR}:\n${error}")
endif()
string(REPLACE "\n" ";" files "${files}")
foreach(file IN LISTS files)
  if(EXISTS "${SOURCE_DIR}/${file}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${file}")
    get_filename_component(directory "${copied_sources}/${file}" DIRECTORY)
    file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${directory}")
  endif()
endforeach()

# Each build under its own environment (a POSIX TZ needs no tzdata, C.UTF-8 is in every glibc).
set(first_environment TZ=UTC0 LANG=C LC_ALL=C)
set(first_umask 022)
set(second_environment "TZ=<+14>-14" LANG=de_DE.UTF-8 LC_ALL=C.UTF-8)
set(second_umask 077)
set(second_wrapper "")
set(varied "the source and build paths, TZ, LANG/LC_ALL, umask")
find_program(FAKETIME faketime)
if(FAKETIME)
  set(second_wrapper "${FAKETIME}" -f +5y)
  string(APPEND varied ", the time (faketime +5y)")
endif()

foreach(build IN ITEMS first second)
  set(dir "${${build}}")
  if(build STREQUAL "first")
    set(source "${SOURCE_DIR}")
  else()
    set(source "${copied_sources}")
  endif()
  set(toolchain_args "")
  if(TOOLCHAIN)
    # The toolchain file of the sources built, where it is one of theirs.
    string(REPLACE "${SOURCE_DIR}/" "${source}/" toolchain "${TOOLCHAIN}")
    set(toolchain_args "-DCMAKE_TOOLCHAIN_FILE=${toolchain}")
  endif()
  set(run ${CMAKE_COMMAND} -E env ${${build}_environment} ${${build}_wrapper}
          sh -c "umask ${${build}_umask} && exec \"$@\"" sh)
  execute_process(COMMAND ${run} "${CMAKE_COMMAND}" -S "${source}" -B "${dir}" ${configure_args} ${toolchain_args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${dir} failed:\n${out}")
  endif()
  execute_process(COMMAND ${run} "${CMAKE_COMMAND}" --build "${dir}" --target GpuTemp
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building GpuTemp in ${dir} failed:\n${out}")
  endif()
endforeach()

set(exe_a "${first}/app/GpuTemp.exe")
set(exe_b "${second}/app/GpuTemp.exe")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${exe_a}" "${exe_b}" RESULT_VARIABLE differ)
if(differ)
  file(SIZE "${exe_a}" size_a)
  file(SIZE "${exe_b}" size_b)
  file(SHA256 "${exe_a}" sha_a)
  file(SHA256 "${exe_b}" sha_b)
  message(FATAL_ERROR "the two builds of GpuTemp.exe differ (varied: ${varied}):\n"
                      "  ${exe_a}: ${size_a} bytes, sha256 ${sha_a}\n"
                      "  ${exe_b}: ${size_b} bytes, sha256 ${sha_b}\n"
                      "compare them with: cmp -l A B | head; i686-w64-mingw32-objdump -x A > a.txt (and B), diff")
endif()
file(SHA256 "${exe_a}" sha)
message(STATUS "GpuTemp.exe is the same in both builds (varied: ${varied}): sha256 ${sha}")
file(REMOVE_RECURSE "${WORK_DIR}")
