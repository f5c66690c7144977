# Every action that a workflow uses is pinned to a full commit, its version in a comment beside it:
# fails naming the file, the line and what is wrong. The rule is tried first on lines of each kind,
# so that a check that passes everything is caught too.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/ActionPins.cmake)

set(commit 3d3c42e5aac5ba805825da76410c181273ba90b1)
# line | refused (1) or taken (0)
set(cases
  "      - uses: actions/checkout@${commit} # v7.0.1|0"
  "        uses: 'actions/checkout@${commit}' # v7.0.1|0"
  "      - uses: ./.github/actions/local|0"
  "      - uses: docker://debian@sha256:${commit}|0"
  "      - run: echo uses: actions/checkout@v4|0"
  "      - uses: actions/checkout@v4|1"
  "      - uses: actions/checkout@v4.2.1 # v4.2.1|1"
  "      - uses: actions/checkout@main|1"
  "      - uses: actions/checkout|1"
  "      - uses: actions/checkout@3d3c42e5aac5ba805825da76410c181273ba90b|1"
  "      - uses: actions/checkout@${commit}|1"
  "      - uses: actions/checkout@${commit} # the newest|1"
  "      - uses: docker://debian:bookworm|1")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^(.*)\\|([01])$" _ "${case}")
  set(line "${CMAKE_MATCH_1}")
  set(refused "${CMAKE_MATCH_2}")
  action_pin_problem("${line}" problem)
  if(refused AND NOT problem)
    message(FATAL_ERROR "the pin check took a line it must refuse: ${line}")
  elseif(NOT refused AND problem)
    message(FATAL_ERROR "the pin check refused a line it must take: ${line} (${problem})")
  endif()
endforeach()

file(GLOB workflows "${SOURCE_DIR}/.github/workflows/*.yml" "${SOURCE_DIR}/.github/workflows/*.yaml")
if(NOT workflows)
  message(FATAL_ERROR "no workflow files in ${SOURCE_DIR}/.github/workflows")
endif()
set(problems "")
foreach(workflow IN LISTS workflows)
  file(STRINGS "${workflow}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    action_pin_problem("${line}" problem)
    if(problem)
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${workflow}")
      list(APPEND problems "${name}:${number}: ${problem}")
    endif()
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "actions not pinned as they must be:\n${text}")
endif()
message(STATUS "every action of the workflows is pinned to a commit")
