# Copies the Windows-side test programs, and every exe and DLL beside them, into the package,
# keeping their places relative to the build directory, and the script that runs the package as
# the workflow's Windows job does (RunTests.cmake, with the checks of CTest's JUnit file and of
# the run's conditions that it includes). GpuTemp.exe is in the package once, where the
# end-to-end tests run it: the copy that ships is the copy that ran. A BUILD-INFO.txt of an
# earlier package describes an earlier exe, and goes. Run by the windows_tests_package target.
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE stale LIST_DIRECTORIES false "${PACKAGE_DIR}/*.exe" "${PACKAGE_DIR}/*.dll")
if(stale)
  file(REMOVE ${stale})
endif()
file(REMOVE "${PACKAGE_DIR}/BUILD-INFO.txt")
foreach(place IN LISTS PLACES)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${BUILD_DIR}/${place}"
       "${BUILD_DIR}/${place}/*.exe" "${BUILD_DIR}/${place}/*.dll")
  list(FILTER files EXCLUDE REGEX "(^|/)CMakeFiles/")
  foreach(file IN LISTS files)
    get_filename_component(directory "${PACKAGE_DIR}/${place}/${file}" DIRECTORY)
    file(COPY "${BUILD_DIR}/${place}/${file}" DESTINATION "${directory}")
  endforeach()
endforeach()
file(COPY "${CMAKE_CURRENT_LIST_DIR}/RunTests.cmake" "${CMAKE_CURRENT_LIST_DIR}/JUnitResults.cmake"
     "${CMAKE_CURRENT_LIST_DIR}/RunConditions.cmake" DESTINATION "${PACKAGE_DIR}")
