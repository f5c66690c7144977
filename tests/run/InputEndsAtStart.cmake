# run.sh's terminal side (TerminalWindow.exe) closes the program when its input ends, as a user
# would: the message box that GpuTemp shows at start-up first, once it is shown, then the window.
# Its input here ends at once, before GpuTemp has shown anything. GpuTemp makes its window before
# that message; a close sent to the window then is lost, and the window was never closed after.
#   -DEMULATOR=wine -DTERMINAL_WINDOW= -DPROGRAM= [-DNAMED=file_name]
#   NAMED=file_name: the program is named by its file name alone, from its folder as the working
#   directory (by default by its full path, from this one).
cmake_minimum_required(VERSION 3.21)
# Either start-up message will do: none when the stand-in is not installed, or one that leaves out
# a function when it is.
set(ENV{NVAPI_STAND_IN} "temps=57;unserved=0xE3640A56")
get_filename_component(log "${TERMINAL_WINDOW}" DIRECTORY)
if(NAMED STREQUAL "file_name")
  get_filename_component(program "${PROGRAM}" NAME)
  get_filename_component(working_directory "${PROGRAM}" DIRECTORY)
  set(log "${log}/program-named-without-a-folder.log")
else()
  # The program as Windows names it, on Wine's drive for the Unix root.
  string(REPLACE "/" "\\" program "Z:${PROGRAM}")
  set(working_directory .)
  set(log "${log}/input-ends-at-start.log")
endif()
# Output to a file: what Wine starts for the session may outlive the program and hold a pipe open.
execute_process(COMMAND ${EMULATOR} "${TERMINAL_WINDOW}" "${program}" INPUT_FILE /dev/null
                WORKING_DIRECTORY "${working_directory}"
                OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE rc TIMEOUT 300)
file(READ "${log}" out)
message("${out}")
if(NOT rc EQUAL 0)
  # Not left running for the tests after this one.
  execute_process(COMMAND ${EMULATOR} taskkill /f /im GpuTemp.exe
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  message(FATAL_ERROR "TerminalWindow did not end with GpuTemp's exit code 0 (${rc}): the window was not closed")
endif()
string(FIND "${out}" "GpuTemp message box" box)
string(FIND "${out}" "GpuTemp exited with code 0" exited)
if(box EQUAL -1 OR exited LESS box)
  message(FATAL_ERROR "expected the start-up message box, then GpuTemp's exit code 0")
endif()
