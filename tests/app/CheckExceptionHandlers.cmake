cmake_minimum_required(VERSION 3.20)
# Fails if the built GpuTemp.exe would make Windows refuse to call the fault guard's handler
# (vcl/GuardedCall.cpp), which the guard puts on the thread's handler chain at run time. Before it
# calls a handler on that chain, the system checks it against the image the handler lives in, and
# a refused handler is never called: a fault in the driver would then end the program silently.
#   -DOBJDUMP= -DEXE=
#
# Two things in a 32-bit image make the system refuse:
# - the NO_SEH DLL characteristic (0x0400). Microsoft's "PE Format" (Windows documentation,
#   "DLL Characteristics"): IMAGE_DLLCHARACTERISTICS_NO_SEH "Does not use structured exception (SE)
#   handling. No SE handler may be called in this image." Every handler of ours would be refused.
# - a SafeSEH table, SEHandlerTable and SEHandlerCount of the load configuration. The same
#   document ("The Load Configuration Structure", and its SEHandlerTable field: "the sorted table
#   of RVAs of each valid, unique SE handler in the image") says that for an image with such a
#   table (and NO_SEH clear), a handler must be in that list of known safe handlers, or the
#   operating system terminates the application; Microsoft's /SAFESEH linker page calls it the
#   table that "specifies for the operating system which exception handlers are valid for the
#   image". GCC lists no handler in such a table, so ours would be refused as soon as one appeared.
# So both would; a load configuration without a handler table is harmless and is allowed.

execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" RESULT_VARIABLE rc OUTPUT_VARIABLE headers ERROR_VARIABLE error)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${EXE}:\n${error}")
endif()
execute_process(COMMAND "${OBJDUMP}" -h "${EXE}" RESULT_VARIABLE rc OUTPUT_VARIABLE sections ERROR_VARIABLE error)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump could not read the sections of ${EXE}:\n${error}")
endif()

set(faults "")

if(NOT headers MATCHES "Magic[ \t]+010b")
  message(FATAL_ERROR "${EXE} is not a 32-bit (PE32) image: these checks are for x86 images")
endif()

if(NOT headers MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "objdump shows no DllCharacteristics for ${EXE}")
endif()
math(EXPR no_seh "0x${CMAKE_MATCH_1} & 0x400")
if(NOT no_seh EQUAL 0)
  list(APPEND faults "the image has the NO_SEH DLL characteristic: Windows calls no handler of it")
endif()

# The load configuration: data directory entry 10.
if(NOT headers MATCHES "Entry a ([0-9a-fA-F]+) ([0-9a-fA-F]+) Load Configuration Directory")
  message(FATAL_ERROR "objdump shows no load configuration entry for ${EXE}")
endif()
math(EXPR config_rva "0x${CMAKE_MATCH_1}")
math(EXPR config_size "0x${CMAKE_MATCH_2}")
if(config_rva EQUAL 0 AND config_size EQUAL 0)
  message(STATUS "${EXE}: no load configuration")
else()
  if(NOT headers MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "objdump shows no ImageBase for ${EXE}")
  endif()
  math(EXPR image_base "0x${CMAKE_MATCH_1}")
  # The file offset of the structure, from the section that holds it.
  string(REGEX MATCHALL "\n +[0-9]+ [^ \n]+ +[0-9a-fA-F]+ +[0-9a-fA-F]+ +[0-9a-fA-F]+ +[0-9a-fA-F]+" rows "${sections}")
  set(config_offset "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "([0-9a-fA-F]+) +([0-9a-fA-F]+) +[0-9a-fA-F]+ +([0-9a-fA-F]+)$" found "${row}")
    math(EXPR start "0x${CMAKE_MATCH_2} - ${image_base}")
    math(EXPR end "${start} + 0x${CMAKE_MATCH_1}")
    if(config_rva GREATER_EQUAL start AND config_rva LESS end)
      math(EXPR config_offset "0x${CMAKE_MATCH_3} + ${config_rva} - ${start}")
    endif()
  endforeach()
  if(config_offset STREQUAL "")
    message(FATAL_ERROR "the load configuration of ${EXE} lies in no section")
  endif()
  # IMAGE_LOAD_CONFIG_DIRECTORY32: Size at 0, SEHandlerTable at 64, SEHandlerCount at 68.
  file(READ "${EXE}" config OFFSET ${config_offset} LIMIT 72 HEX)
  function(dword_at offset out)  # a little-endian 32-bit field of the structure
    math(EXPR at "${offset} * 2")
    string(SUBSTRING "${config}" ${at} 8 bytes)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" bytes "${bytes}")
    math(EXPR value "0x${bytes}")
    set(${out} ${value} PARENT_SCOPE)
  endfunction()
  dword_at(0 structure_size)
  if(structure_size GREATER_EQUAL 72)
    dword_at(64 handler_table)
    dword_at(68 handler_count)
    if(NOT handler_table EQUAL 0 OR NOT handler_count EQUAL 0)
      list(APPEND faults "the load configuration has a SafeSEH handler table (${handler_count} handlers): \
Windows calls no handler of the image that it does not list, and GCC lists none")
    endif()
  endif()
  message(STATUS "${EXE}: a load configuration of ${structure_size} bytes")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${EXE}:\n  ${text}")
endif()
message(STATUS "${EXE}: Windows will call the fault guard's handler (no NO_SEH, no SafeSEH table)")
