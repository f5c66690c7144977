cmake_minimum_required(VERSION 3.20)
# Reads the resources of the built GpuTemp.exe (decompiled by windres, nothing from the .rc source)
# and fails unless the exe declares what Windows reads from it: the manifest that the loader applies
# to the process, the version shown in Explorer (VERSION, as MAJOR.MINOR.PATCH), and the icon.
#   -DWINDRES= -DEXE= -DVERSION=

if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "-DVERSION=${VERSION} is not a version MAJOR.MINOR.PATCH")
endif()

execute_process(COMMAND "${WINDRES}" -i "${EXE}" -O rc
                RESULT_VARIABLE rc OUTPUT_VARIABLE resources ERROR_VARIABLE error)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres could not read the resources of ${EXE}:\n${error}")
endif()

set(faults "")
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

# The body of the resource whose header line (as windres writes it) matches header_regex, up to
# its closing END at the start of a line; empty if there is none.
function(resource_body header_regex out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX MATCH "\n${header_regex}\n" header "${resources}")
  if(header STREQUAL "")
    return()
  endif()
  string(FIND "${resources}" "${header}" start)
  string(SUBSTRING "${resources}" ${start} -1 rest)
  string(FIND "${rest}" "\nEND\n" end)
  if(end LESS 0)
    return()
  endif()
  string(SUBSTRING "${rest}" 0 ${end} body)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# The value of attribute name in one XML start tag; empty if it has none.
function(attribute tag name out)
  string(REGEX MATCH "[ \t\n]${name}[ \t\n]*=[ \t\n]*\"([^\"]*)\"" found "${tag}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# A number as four upper-case hex digits, as in the name of a version string table.
function(hex4 value out)
  math(EXPR number "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "000" number "${number}")
  string(LENGTH "${number}" length)
  math(EXPR from "${length} - 4")
  string(SUBSTRING "${number}" ${from} 4 number)
  string(TOUPPER "${number}" number)
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

# ---- The manifest: RT_MANIFEST 1, the one that the loader applies to an exe's process. ----

resource_body("1 24 /\\* RT_MANIFEST \\*/" quoted)
if(quoted STREQUAL "")
  fault("no manifest: the exe has no RT_MANIFEST resource 1, so Windows treats it as DPI-unaware \
(bitmap-stretched), gives it the old controls and applies no supportedOS")
else()
  # Text as windres writes it: one quoted piece per line, "" for a quote, C escapes.
  string(REGEX REPLACE "^\n[^\n]*\nBEGIN\n" "" text "${quoted}")
  if(NOT text MATCHES "^[ ]*\"")
    fault("the manifest is not text")
  endif()
  string(REGEX REPLACE "\"[ ]*\n[ ]*\"" "" text "${text}")
  string(REGEX REPLACE "^[ ]*\"" "" text "${text}")
  string(REGEX REPLACE "\"[ \n]*$" "" text "${text}")
  string(REPLACE "\"\"" "\"" text "${text}")
  string(REPLACE "\\r" "" text "${text}")
  string(REPLACE "\\t" "\t" text "${text}")
  string(REPLACE "\\n" "\n" text "${text}")
  string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" manifest "${text}")

  # Windows refuses to start an exe whose manifest is not well-formed: its tags must nest.
  string(REGEX MATCHALL "<[^>]*>" tags "${manifest}")
  set(open "")
  set(nested TRUE)
  foreach(tag IN LISTS tags)
    if(tag MATCHES "^<[?!]" OR tag MATCHES "/>$")
      continue()
    elseif(tag MATCHES "^</([^ \t\n>]+)")
      list(POP_BACK open expected)
      if(NOT CMAKE_MATCH_1 STREQUAL expected)
        fault("the manifest is malformed: ${tag} closes <${expected}>")
        set(nested FALSE)
        break()
      endif()
    elseif(tag MATCHES "^<([^ \t\n>/]+)")
      list(APPEND open "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(nested AND open)
    list(JOIN open "> <" open)
    fault("the manifest is malformed: <${open}> not closed")
  endif()

  string(REGEX MATCHALL "<requestedExecutionLevel[^>]*>" levels "${manifest}")
  list(LENGTH levels count)
  if(NOT count EQUAL 1)
    fault("the manifest has ${count} requestedExecutionLevel elements, not one")
  else()
    attribute("${levels}" level level)
    attribute("${levels}" uiAccess uiAccess)
    if(NOT level STREQUAL "asInvoker" OR NOT uiAccess STREQUAL "false")
      fault("requestedExecutionLevel is level=\"${level}\" uiAccess=\"${uiAccess}\", not asInvoker and false")
    endif()
  endif()

  # Common Controls 6 (the current message box and controls), for any processor and language.
  string(REGEX MATCH "<dependency>[ \t\n]*<dependentAssembly>[ \t\n]*(<assemblyIdentity[^>]*>)" found "${manifest}")
  set(identity "${CMAKE_MATCH_1}")
  set(wanted type=win32 name=Microsoft.Windows.Common-Controls version=6.0.0.0 processorArchitecture=*
             publicKeyToken=6595b64144ccf1df language=*)
  foreach(pair IN LISTS wanted)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    attribute("${identity}" ${name} actual)
    if(NOT actual STREQUAL value)
      fault("the dependent assembly has ${name}=\"${actual}\", not \"${value}\" (Common Controls 6)")
    endif()
  endforeach()

  # Per-monitor DPI awareness; Windows reads dpiAware only in its own namespace.
  set(settings_namespace "http://schemas.microsoft.com/SMI/2005/WindowsSettings")
  string(REGEX MATCH "<application[^>]*>[ \t\n]*(<windowsSettings[^>]*>)[ \t\n]*(<dpiAware[^>]*>)([^<]*)</dpiAware>"
         found "${manifest}")
  set(settings_tag "${CMAKE_MATCH_1}")
  set(dpi_tag "${CMAKE_MATCH_2}")
  string(STRIP "${CMAKE_MATCH_3}" dpi_aware)
  attribute("${settings_tag}" xmlns settings_xmlns)
  attribute("${dpi_tag}" xmlns dpi_xmlns)
  if(NOT dpi_aware STREQUAL "True/PM")
    fault("dpiAware is \"${dpi_aware}\", not True/PM (per-monitor DPI aware)")
  elseif(NOT dpi_xmlns STREQUAL settings_namespace AND NOT (dpi_xmlns STREQUAL "" AND settings_xmlns STREQUAL settings_namespace))
    fault("dpiAware is not in the namespace ${settings_namespace}, so Windows ignores it")
  endif()

  string(REGEX MATCH "<compatibility[^>]*xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"[^>]*>.*</compatibility>"
         compatibility "${manifest}")
  string(REGEX MATCHALL "<supportedOS[^>]*>" entries "${compatibility}")
  set(supported "")
  foreach(entry IN LISTS entries)
    attribute("${entry}" Id id)
    string(TOLOWER "${id}" id)
    list(APPEND supported "${id}")
  endforeach()
  list(SORT supported)
  set(expected_os
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}"  # Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"  # 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"  # 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"  # 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")  # 10 and 11
  list(SORT expected_os)
  if(NOT supported STREQUAL expected_os)
    fault("the supportedOS ids are [${supported}], not Vista, 7, 8, 8.1 and 10")
  endif()
endif()

# ---- The version resource, as Explorer shows it. ----

resource_body("1 VERSIONINFO" version)
if(version STREQUAL "")
  fault("no version resource")
else()
  # The four numbers of the file version: the project's three and a 0.
  string(REPLACE "." ";" parts "${VERSION}")
  list(APPEND parts 0)
  list(JOIN parts ", " numbers)
  list(JOIN parts "." text)
  string(REPLACE "." "\\." text_regex "${text}")
  foreach(field IN ITEMS FILEVERSION PRODUCTVERSION)
    if(NOT version MATCHES "\n ${field} ${numbers}\n")
      fault("${field} is not ${text}")
    endif()
  endforeach()
  foreach(name IN ITEMS FileVersion ProductVersion)
    if(NOT version MATCHES "VALUE \"${name}\", \"${text_regex}\"")
      fault("the string ${name} is not ${text}")
    endif()
  endforeach()
  foreach(name IN ITEMS FileDescription ProductName)
    if(NOT version MATCHES "VALUE \"${name}\", \"[^\"]+\"")
      fault("no ${name}")
    endif()
  endforeach()
  # Explorer reads the string table that the translation names.
  if(version MATCHES "VALUE \"Translation\", (0x[0-9a-fA-F]+), ([0-9]+)")
    hex4(${CMAKE_MATCH_1} language)
    hex4(${CMAKE_MATCH_2} codepage)
    if(NOT version MATCHES "BLOCK \"${language}${codepage}\"")
      fault("the translation names the string table ${language}${codepage}, which the exe does not have")
    endif()
  else()
    fault("the version resource names no translation")
  endif()
endif()

# ---- The icon: MAINICON, the exe's first group icon (Explorer shows that one), complete. ----

string(REGEX MATCH "\n([^\n]*) 14 /\\* RT_GROUP_ICON \\*/\n" first_group "${resources}")
if(NOT CMAKE_MATCH_1 STREQUAL "\"MAINICON\"")
  fault("the first group icon is ${CMAKE_MATCH_1}, not MAINICON")
else()
  resource_body("\"MAINICON\" 14 /\\* RT_GROUP_ICON \\*/" group)
  string(REGEX MATCHALL ", ([0-9]+),?[\t ]*/\\* Element no" elements "${group}")
  if(NOT elements)
    fault("the group icon MAINICON has no images")
  endif()
  foreach(element IN LISTS elements)
    string(REGEX MATCH "[0-9]+" id "${element}")
    if(NOT resources MATCHES "\n${id} 3 /\\* RT_ICON \\*/\n")
      fault("the group icon MAINICON names the image ${id}, which the exe does not have")
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${EXE}:\n  ${text}")
endif()
message(STATUS "${EXE}: manifest, version and icon as declared")
