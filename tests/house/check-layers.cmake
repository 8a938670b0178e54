# SPDX-License-Identifier: Apache-2.0
# house.layers: every link of the build runs downward.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DGENERATOR=<generator>
#         -DBUILD_QT=<ON|OFF> -P check-layers.cmake
# It configures the sources once more beside the build and reads the real link graph
# (cmake --graphviz), the floors from tests/house/ranks.txt, and the drawing
# docs/targets.dot. It fails when a target of the program has no floor, when one links a
# target on its own floor or above, or a target of the tests, and when the drawing no
# longer shows the build's links. (The file API's dependencies are not used for the
# links: they are build-order closures, and CMake cuts a cycle of static libraries
# anywhere in them.)
cmake_minimum_required(VERSION 3.25)

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

# The floors: "<floor> <target>" lines.
file(STRINGS "${SOURCE_DIR}/tests/house/ranks.txt" rank_lines REGEX "^[0-9]+ ")
foreach(line IN LISTS rank_lines)
  string(REGEX MATCH "^([0-9]+) +([^ ]+)" _ "${line}")
  set(rank_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
endforeach()

# A configure of its own, so the build in use is left as it is: CMake's graphviz
# drawing gives the direct links, its file API each target's directory and kind.
set(scratch "${BUILD_DIR}/house-graph")
file(WRITE "${scratch}/.cmake/api/v1/query/client-keldar-house/codemodel-v2" "")
file(WRITE "${scratch}/CMakeGraphVizOptions.cmake"
     "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${scratch}" -G "${GENERATOR}"
                        -DKELDAR_BUILD_QT=${BUILD_QT} "--graphviz=${scratch}/targets.dot"
                RESULT_VARIABLE configured OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the graph's configure failed:\n${configure_output}")
endif()

set(reply "${scratch}/.cmake/api/v1/reply")
file(GLOB indexes "${reply}/index-*.json")
list(SORT indexes)
list(GET indexes -1 index)
file(READ "${index}" json)
string(JSON model_file GET "${json}" reply client-keldar-house codemodel-v2 jsonFile)
file(READ "${reply}/${model_file}" model)
string(JSON targets GET "${model}" configurations 0 targets)
string(JSON target_count LENGTH "${targets}")

# Each target's kind: the program's, the tests', or a helper target of CMake's own.
set(program_targets "")
math(EXPR last "${target_count} - 1")
foreach(i RANGE ${last})
  string(JSON target_file GET "${targets}" ${i} jsonFile)
  file(READ "${reply}/${target_file}" target)
  string(JSON name GET "${target}" name)
  string(JSON type GET "${target}" type)
  string(JSON source GET "${target}" paths source)
  if(type STREQUAL "UTILITY")
    set(kind_${name} utility)
  elseif(source MATCHES "^(tests|bench|fuzz)(/|$)")
    set(kind_${name} test)
  else()
    set(kind_${name} program)
    list(APPEND program_targets ${name})
  endif()
endforeach()

# The direct links: "// A -> B" at the end of each edge of the drawing.
function(read_links dot_file prefix)
  file(STRINGS "${dot_file}" edge_lines REGEX "// [^ ]+ -> [^ ]+$")
  set(all "")
  foreach(line IN LISTS edge_lines)
    string(REGEX MATCH "// ([^ ]+) -> ([^ ]+)$" _ "${line}")
    if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      list(APPEND all "${CMAKE_MATCH_1}>${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${prefix} "${all}" PARENT_SCOPE)
endfunction()
read_links("${scratch}/targets.dot" built_links)

# Every target of the program has a floor, and its links run to lower floors, never to
# the tests' targets.
foreach(name IN LISTS program_targets)
  if(NOT DEFINED rank_${name})
    problem("${name} has no floor: give it one in tests/house/ranks.txt")
  endif()
endforeach()
set(built_floored "")
foreach(link IN LISTS built_links)
  string(REPLACE ">" ";" ends "${link}")
  list(GET ends 0 user)
  list(GET ends 1 used)
  if(NOT kind_${user} STREQUAL "program" OR NOT DEFINED rank_${user})
    continue()
  endif()
  if(kind_${used} STREQUAL "test")
    problem("${user} links ${used}, a target of the tests")
  elseif(DEFINED rank_${used})
    list(APPEND built_floored "${link}")
    if(rank_${used} GREATER_EQUAL rank_${user})
      problem("${user} (floor ${rank_${user}}) links ${used} (floor ${rank_${used}}): links run downward only")
    endif()
  endif()
endforeach()

# The drawing in docs/ shows the same links between the program's targets. It is drawn
# from the whole build; a configure without the Qt backend (the sanitizer builds) compares
# only the links between the targets it has.
read_links("${SOURCE_DIR}/docs/targets.dot" drawn_links)
set(drawn_floored "")
foreach(link IN LISTS drawn_links)
  string(REPLACE ">" ";" ends "${link}")
  list(GET ends 0 user)
  list(GET ends 1 used)
  if(DEFINED rank_${user} AND DEFINED rank_${used} AND DEFINED kind_${user} AND DEFINED kind_${used})
    list(APPEND drawn_floored "${link}")
  endif()
endforeach()
list(SORT built_floored)
list(SORT drawn_floored)
set(missing ${built_floored})
list(REMOVE_ITEM missing ${drawn_floored})
set(gone ${drawn_floored})
list(REMOVE_ITEM gone ${built_floored})
if(missing OR gone)
  list(JOIN missing ", " missing)
  list(JOIN gone ", " gone)
  string(REPLACE ">" " -> " missing "${missing}")
  string(REPLACE ">" " -> " gone "${gone}")
  problem("docs/targets.dot is out of date (not drawn: [${missing}], no longer built: [${gone}]): run tests/house/draw-graph.sh")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the house's links:\n  ${text}")
endif()
list(LENGTH program_targets count)
list(LENGTH built_floored links)
message(STATUS "${count} targets of the program, ${links} links between them, every one downward; the drawing is current")
