# Warnings that apply to the project's own code (never to third-party code).
# GCC 12's optimiser reports -Wrestrict and -Wmaybe-uninitialized inside the
# standard library's own string code; in optimised builds those two stay
# warnings so a Release build is possible. Other compilers do not know them.
#
# A unity build (CMAKE_UNITY_BUILD, as scripts/test configures) compiles a
# target's sources included into a few combined files; GCC then takes every
# included source for a header and reports a type of a source's anonymous
# namespace used by one of its classes (-Wsubobject-linkage), which is only a
# fault in a real header.
function(qel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)
endfunction()

set(QEL_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/testdata" CACHE PATH "The outside test corpora")
set(QEL_SUITE_TIMEOUT 900 CACHE STRING "Seconds a test suite may run before ctest ends it and fails it")

# A test executable whose suites ctest runs, one process per suite.
#
# After each link the executable lists its cases and a ctest file names one
# test per suite (the suite's name, its cases selected by --gtest_filter).
# A process per suite rather than per case keeps the start-up cost of a
# large sanitized binary to a few hundred starts; scripts/test then runs
# each binary whole with its cases shuffled, which is where a case that
# depends on another, or leaves state behind, shows.
#
# SUITE_COST n (default 0) is what ctest takes each suite of the executable
# to cost until it has timed them itself: it starts the costlier suites
# first, so the long ones do not run last on their own.
#
# SUITE_TIMEOUT n (default QEL_SUITE_TIMEOUT) is the seconds a suite may run
# before ctest ends it and fails it, so a test that waits for ever fails its
# own suite instead of stalling the run.
function(qel_test_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SUITE_COST;SUITE_TIMEOUT" "")
  if(NOT DEFINED arg_SUITE_COST)
    set(arg_SUITE_COST 0)
  endif()
  if(NOT DEFINED arg_SUITE_TIMEOUT)
    set(arg_SUITE_TIMEOUT ${QEL_SUITE_TIMEOUT})
  endif()
  add_executable(${target})
  qel_warnings(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  # Outside test corpora are read where they lie; their tests skip, naming
  # the folder, when it is absent, and fail instead under QEL_REQUIRE_CORPORA
  # (tests/support/OutsideCorpus.h), as in CI.
  target_compile_definitions(${target} PRIVATE QEL_TESTDATA_DIR="${QEL_TESTDATA_DIR}")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "CTEST_FILE=${ctest_file}"
      -D "SUITE_COST=${arg_SUITE_COST}"
      -D "SUITE_TIMEOUT=${arg_SUITE_TIMEOUT}"
      -D "SUITES_DIR=${PROJECT_BINARY_DIR}/test-suites"
      -P "${PROJECT_SOURCE_DIR}/cmake/DiscoverSuites.cmake"
    VERBATIM)
  # Until its first link an executable has no tests, so a build of only some
  # executables (scripts/test-tsan) runs just theirs.
  if(NOT EXISTS "${ctest_file}")
    file(WRITE "${ctest_file}" "")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
