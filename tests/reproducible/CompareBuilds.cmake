cmake_minimum_required(VERSION 3.20)
# Configures and builds the GpuTemp target twice, in fresh directories whose paths differ (in
# length too, so that an embedded build path shifts everything after it), and fails unless the
# two exes are the same byte for byte. Both directories stay behind when they differ.
#   -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= [-DTOOLCHAIN=] [-DBUILD_TYPE=]

set(first "${WORK_DIR}/a")
set(second "${WORK_DIR}/second-build-in-a-longer-path")
set(configure_args -G "${GENERATOR}" -DBUILD_TESTING=OFF)
if(TOOLCHAIN)
  list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
if(BUILD_TYPE)
  list(APPEND configure_args "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()

foreach(dir IN ITEMS "${first}" "${second}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}" ${configure_args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${dir} failed:\n${out}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${dir}" --target GpuTemp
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
  message(FATAL_ERROR "the two builds of GpuTemp.exe differ:\n"
                      "  ${exe_a}: ${size_a} bytes, sha256 ${sha_a}\n"
                      "  ${exe_b}: ${size_b} bytes, sha256 ${sha_b}\n"
                      "compare them with: cmp -l A B | head; i686-w64-mingw32-objdump -x A > a.txt (and B), diff")
endif()
file(SHA256 "${exe_a}" sha)
message(STATUS "GpuTemp.exe is the same in both builds: sha256 ${sha}")
file(REMOVE_RECURSE "${WORK_DIR}")
