# Shared helpers for the source and test folders.

# kx_library(<target> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A static library whose include root is src/, so code includes "Framework/PTaskKernel.h".
function(kx_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS;PRIVATE_HEADERS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  kx_layering_register(${target} FOLDER "${folder}")
  # PRIVATE_HEADERS: headers of the folder that only its own sources and the test programs may
  # include (the include check holds every other library to the folder's public headers).
  foreach(header IN LISTS ARG_PRIVATE_HEADERS)
    set_property(TARGET ${target} APPEND PROPERTY KX_PRIVATE_HEADERS "src/${folder}/${header}")
  endforeach()
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  endif()
endfunction()

# kx_header_library(<target> [PUBLIC_DEPS ...]): a header-only folder.
function(kx_header_library target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS" ${ARGN})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src")
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  kx_layering_register(${target} FOLDER "${folder}")
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# Test programs compile their sources a few at a time as one translation unit (unity build): a
# test file costs the compiler far more in the headers it includes, and in the templates and inline
# functions they make it emit again, than in its own tests, so each batch pays that once. On two
# cores this halves the test build. KORVAXA_TEST_UNITY_BATCH=0 puts all of a program's files into
# one unit, which shows every clash between them at once.
option(KORVAXA_TEST_UNITY "Compile each test program's sources in batches (unity build)" ON)
set(KORVAXA_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch (0: all of a program's)")

# kx_test(<name> LABEL <folder> SOURCES ... LIBS ... [APART ...] [SERIAL] [PROCESSORS <n>]
#         [COST <n>] [TIMEOUT <seconds>] [RACES [SANITIZED <cases>]] [NO_DISCOVERY])
# One GoogleTest program; every test case is registered in CTest with the folder's label (see
# kx_discover_tests for the rest). APART: sources of the program that keep a translation unit of
# their own, because they define helpers under the same names as another file of the program (in a
# unity batch the two would clash). NO_DISCOVERY: the caller registers the program's tests itself
# with kx_discover_tests, in groups that differ in their properties.
function(kx_test name)
  cmake_parse_arguments(ARG "SERIAL;RACES;NO_DISCOVERY" "LABEL;PROCESSORS;COST;TIMEOUT;SANITIZED" "SOURCES;LIBS;APART"
                        ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(KORVAXA_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVAXA_TEST_UNITY_BATCH})
    if(ARG_APART)
      set_source_files_properties(${ARG_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    # A test fixture in a file's anonymous namespace is fine in the file's own unit; included
    # into a batch, GCC would take the file for a header and warn.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  kx_layering_register(${name})
  target_compile_definitions(${name} PRIVATE
    KX_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    KX_DATA_DIR="${KX_GAME_ROOT}")
  # Tests read the demo game root: it is assembled before they build.
  add_dependencies(${name} game_root)
  if(NOT ARG_NO_DISCOVERY)
    set(options "")
    foreach(option IN ITEMS PROCESSORS COST TIMEOUT SANITIZED)
      if(ARG_${option})
        list(APPEND options ${option} "${ARG_${option}}")
      endif()
    endforeach()
    foreach(option IN ITEMS SERIAL RACES)
      if(ARG_${option})
        list(APPEND options ${option})
      endif()
    endforeach()
    kx_discover_tests(${name} LABEL "${ARG_LABEL}" ${options})
  endif()
endfunction()

# kx_discover_tests(<program> LABEL <folder> [FILTER <gtest filter>] [SERIAL] [PROCESSORS <n>]
#                   [COST <n>] [TIMEOUT <seconds>] [RACES [SANITIZED <cases>]])
# Registers the program's test cases (those FILTER matches, all by default) in CTest, each run in a
# process of its own. SERIAL: tests that measure something real-time (a sound mixed as it plays)
# run alone, so that the other tests' load cannot starve them. PROCESSORS: how many processes a
# test keeps busy at once (games run side by side), so that ctest does not start more beside it
# than there are cores. COST: how long a test runs, relatively, where it runs for minutes: ctest
# starts the costliest first, so that the short ones fill the cores around them instead of the
# long ones running last on their own. TIMEOUT: a test's own limit where it runs long by design.
#
# RACES: the cases play the whole game (Demo/Autoplay/GameProcess.h). Where the build names an
# optimised build of the game (KORVAXA_RACE_GAME, the korvaxa of a Release build, which
# tools/test.sh builds and gives), they play that in this build's game root, for a fifth of the
# processor a sanitizer game costs; the SANITIZED ones (whole case names or gtest patterns, ':'
# between them) keep this build's game, so that the sanitizers still watch a race of each kind.
# Building the program builds the optimised game first (kx_race_game).
#
# KORVAXA_TEST_PROCESS=program (what tools/test.sh uses) runs each program's cases in one process
# instead, registered as one CTest test named after the program (and its filter): a sanitizer
# program's start costs a third of a second, which over two and a half thousand cases is the
# largest share of the suite on two cores. Only a registration with a COST (games that run for
# minutes) keeps a process per case, so that ctest still spreads those over the cores. The
# program runs under tools/testrun, which shows what GoogleTest's brief printer shows and names a
# case that kills the program (a signal, a sanitizer's report, an exit before the summary) or runs
# past its own TIMEOUT (stopped), then runs the cases after it; a leak the checker reports at the
# program's end is named by the case that leaks, whatever else failed.
set(KORVAXA_TEST_PROCESS "case" CACHE STRING "Run each test case in its own process (case) or each program's in one (program)")
set_property(CACHE KORVAXA_TEST_PROCESS PROPERTY STRINGS case program)
set(KORVAXA_RACE_GAME "" CACHE FILEPATH "An optimised korvaxa the whole-game races play (empty: this build's)")
# The optimised game is another build folder's: building this one brings it up to date first
# (kx_race_game, which every race's test program depends on), so that a race never plays a game
# older than its sources. The folder is the one KORVAXA_RACE_GAME lies in; building there when it
# is none fails the build, saying so.
if(KORVAXA_RACE_GAME AND NOT TARGET kx_race_game)
  cmake_path(GET KORVAXA_RACE_GAME PARENT_PATH _kx_race_game_folder)
  cmake_path(COMPARE "${_kx_race_game_folder}" EQUAL "${CMAKE_BINARY_DIR}" _kx_race_game_here)
  if(_kx_race_game_here)
    # This build's own game: a build of this folder inside its own build would wait for itself.
    add_custom_target(kx_race_game)
    add_dependencies(kx_race_game korvaxa)
  else()
    add_custom_target(kx_race_game ALL
      COMMAND "${CMAKE_COMMAND}" --build "${_kx_race_game_folder}" --target korvaxa
      COMMENT "Bringing the race game up to date: ${KORVAXA_RACE_GAME}"
      USES_TERMINAL VERBATIM)
  endif()
endif()
function(kx_discover_tests name)
  cmake_parse_arguments(ARG "SERIAL;RACES" "LABEL;FILTER;PROCESSORS;COST;TIMEOUT;SANITIZED" "" ${ARGN})
  set(common LABEL "${ARG_LABEL}")
  foreach(option IN ITEMS PROCESSORS TIMEOUT)
    if(ARG_${option})
      list(APPEND common ${option} ${ARG_${option}})
    endif()
  endforeach()
  if(ARG_SERIAL)
    list(APPEND common SERIAL)
  endif()
  if(NOT ARG_RACES OR NOT KORVAXA_RACE_GAME)
    _kx_register_tests(${name} ${common} FILTER "${ARG_FILTER}" COST "${ARG_COST}")
    return()
  endif()
  add_dependencies(${name} kx_race_game)
  _kx_race_filters("${ARG_FILTER}" "${ARG_SANITIZED}" sanitized optimised)
  if(sanitized)
    _kx_register_tests(${name} ${common} FILTER "${sanitized}" COST "${ARG_COST}")
  endif()
  # A COST keeps a process per case: the optimised races still spread over the cores.
  set(cost 1)
  if(ARG_COST GREATER 5)
    math(EXPR cost "${ARG_COST} / 5")
  endif()
  _kx_register_tests(${name} ${common} FILTER "${optimised}" COST ${cost}
                     ENVIRONMENT "KX_RACE_GAME=${KORVAXA_RACE_GAME}")
endfunction()

# The gtest filters of a RACES registration: the cases `filter` selects that `sanitized` names,
# and the others. A gtest filter cannot say "this and that", so SANITIZED goes with a filter that
# only leaves cases out ("-A:B") or selects all.
function(_kx_race_filters filter sanitized outSanitized outOptimised)
  set(positive "${filter}")
  set(negative "")
  string(FIND "${filter}" "-" dash)
  if(dash GREATER -1)
    string(SUBSTRING "${filter}" 0 ${dash} positive)
    math(EXPR after "${dash} + 1")
    string(SUBSTRING "${filter}" ${after} -1 negative)
  endif()
  if(NOT sanitized)
    set(${outSanitized} "" PARENT_SCOPE)
    set(${outOptimised} "${filter}" PARENT_SCOPE)
    return()
  endif()
  if(positive AND NOT positive STREQUAL "*")
    message(FATAL_ERROR "SANITIZED \"${sanitized}\" needs a FILTER that selects all or only leaves cases out, "
                        "not \"${filter}\"")
  endif()
  if(negative)
    set(${outSanitized} "${sanitized}-${negative}" PARENT_SCOPE)
    set(${outOptimised} "*-${negative}:${sanitized}" PARENT_SCOPE)
  else()
    set(${outSanitized} "${sanitized}" PARENT_SCOPE)
    set(${outOptimised} "*-${sanitized}" PARENT_SCOPE)
  endif()
endfunction()

# One registration of kx_discover_tests: FILTER and COST may be empty; ENVIRONMENT, one
# "NAME=value" for the cases.
function(_kx_register_tests name)
  cmake_parse_arguments(ARG "SERIAL" "LABEL;FILTER;PROCESSORS;COST;TIMEOUT;ENVIRONMENT" "" ${ARGN})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  set(processors 1)
  if(ARG_PROCESSORS)
    set(processors ${ARG_PROCESSORS})
  endif()
  set(cost 0)
  if(ARG_COST)
    set(cost ${ARG_COST})
  endif()
  set(timeout 600)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(environment "")
  if(ARG_ENVIRONMENT)
    set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(KORVAXA_TEST_PROCESS STREQUAL "program" AND cost EQUAL 0)
    set(test_name ${name})
    set(arguments "")
    if(ARG_FILTER)
      string(MAKE_C_IDENTIFIER "${ARG_FILTER}" suffix)
      string(APPEND test_name ".${suffix}")
      list(APPEND arguments "--gtest_filter=${ARG_FILTER}")
    endif()
    # Each case keeps its limit: the runner stops a case that runs past it, names it and runs the
    # cases after it in a new process, so a hang costs that limit, not the program's. The program's
    # limit is four cases' (at least 40 minutes): its own run (the longest, a few minutes on two
    # busy cores) and three hangs. The runner stops the program a little before ctest would stop
    # the runner, so that it can still name the case that runs and those it did not reach.
    math(EXPR program_timeout "${timeout} * 4")
    if(program_timeout LESS 2400)
      set(program_timeout 2400)
    endif()
    math(EXPR limit "${program_timeout} - 30")
    add_test(NAME ${test_name}
             COMMAND testrun --time-limit ${limit} --case-limit ${timeout} $<TARGET_FILE:${name}> ${arguments})
    set_tests_properties(${test_name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${program_timeout} RUN_SERIAL ${serial}
                                                 PROCESSORS ${processors} ${environment})
    return()
  endif()
  set(filter "")
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  gtest_discover_tests(${name}
    ${filter}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${timeout} RUN_SERIAL ${serial} PROCESSORS ${processors} COST ${cost}
               ${environment})
endfunction()

# kx_layering_register(<target> [FOLDER <folder under src/>] [HELPER])
# Puts a target under the include check: with FOLDER it owns every file of that folder ("." for
# src/ itself), without it only its own sources (test programs). A HELPER (the test support
# library) lends nothing of what it links: a test includes only what its own program links,
# and the helper's headers it includes are checked as part of it.
function(kx_layering_register target)
  cmake_parse_arguments(ARG "HELPER" "FOLDER" "" ${ARGN})
  if(ARG_HELPER)
    set_property(TARGET ${target} PROPERTY KX_LAYERING_HELPER TRUE)
  endif()
  if(DEFINED ARG_FOLDER)
    if(ARG_FOLDER STREQUAL "")
      set(ARG_FOLDER ".")
    endif()
    set_property(TARGET ${target} PROPERTY KX_SRC_FOLDER "${ARG_FOLDER}")
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_LAYERING_TARGETS ${target})
endfunction()

# The src/ folders a target's headers expose to whoever links it: its own folder and, through
# its PUBLIC links, theirs. Private links ($<LINK_ONLY:...> in the interface) expose nothing,
# nor does a helper.
function(_kx_exposed_folders target out)
  get_property(known GLOBAL PROPERTY KX_EXPOSED_${target} SET)
  get_target_property(helper ${target} KX_LAYERING_HELPER)
  if(helper)
    set_property(GLOBAL PROPERTY KX_EXPOSED_${target} "")
  elseif(NOT known)
    set(result "")
    get_target_property(folder ${target} KX_SRC_FOLDER)
    if(NOT folder MATCHES "NOTFOUND$")
      list(APPEND result "${folder}")
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT links MATCHES "NOTFOUND$")
      foreach(dep IN LISTS links)
        if(dep MATCHES "^kx_" AND TARGET ${dep})
          _kx_exposed_folders(${dep} sub)
          list(APPEND result ${sub})
        endif()
      endforeach()
    endif()
    list(REMOVE_DUPLICATES result)
    set_property(GLOBAL PROPERTY KX_EXPOSED_${target} "${result}")
  endif()
  get_property(result GLOBAL PROPERTY KX_EXPOSED_${target})
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# kx_layering_check(): called once every target exists. Writes the layering table (which folder
# belongs to which library, which sources to which test program, and the src/ folders each may
# include: its own and those of every library it links, public or private, with what they
# expose) and registers tools/check-layering.sh and its self-test in CTest (label Layering).
function(kx_layering_check)
  set(table "${CMAKE_BINARY_DIR}/layering.txt")
  set(lines "# Written by kx_layering_check (cmake/Korvaxa.cmake) at configure time; read by tools/check-layering.sh.\n")
  get_property(targets GLOBAL PROPERTY KX_LAYERING_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(folder ${target} KX_SRC_FOLDER)
    set(allowed "")
    if(NOT folder MATCHES "NOTFOUND$")
      list(APPEND allowed "${folder}")
      if(folder STREQUAL ".")
        string(APPEND lines "owner src ${target}\n")
      else()
        string(APPEND lines "owner src/${folder} ${target}\n")
      endif()
    else()
      get_target_property(sources ${target} SOURCES)
      get_target_property(dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
        file(RELATIVE_PATH path "${CMAKE_SOURCE_DIR}" "${path}")
        string(APPEND lines "source ${target} ${path}\n")
      endforeach()
    endif()
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(NOT links MATCHES "NOTFOUND$")
      foreach(dep IN LISTS links)
        if(dep MATCHES "^kx_" AND TARGET ${dep})
          _kx_exposed_folders(${dep} exposed)
          list(APPEND allowed ${exposed})
        endif()
      endforeach()
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(private ${target} KX_PRIVATE_HEADERS)
      if(NOT private MATCHES "NOTFOUND$")
        foreach(header IN LISTS private)
          string(APPEND lines "private ${header} ${target}\n")
        endforeach()
      endif()
    endif()
    list(REMOVE_DUPLICATES allowed)
    list(SORT allowed)
    list(JOIN allowed " " allowed)
    string(APPEND lines "allow ${target} ${allowed}\n")
  endforeach()
  file(WRITE "${table}.new" "${lines}")
  file(COPY_FILE "${table}.new" "${table}" ONLY_IF_DIFFERENT)
  file(REMOVE "${table}.new")

  add_test(NAME layering_includes
    COMMAND bash "${CMAKE_SOURCE_DIR}/tools/check-layering.sh" "${table}" "${CMAKE_SOURCE_DIR}")
  add_test(NAME layering_check_self_test
    COMMAND bash "${CMAKE_SOURCE_DIR}/tools/check-layering-test.sh" "${table}")
  set_tests_properties(layering_includes layering_check_self_test PROPERTIES LABELS Layering)
endfunction()
