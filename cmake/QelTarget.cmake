# Warnings that apply to the project's own code (never to third-party code).
# GCC 12's optimiser reports -Wrestrict and -Wmaybe-uninitialized inside the
# standard library's own string code; in optimised builds those two stay
# warnings so a Release build is possible. Other compilers do not know them.
function(qel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
endfunction()

set(QEL_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/testdata" CACHE PATH "The outside test corpora")

# A unit-test executable whose cases ctest discovers one by one.
#
# The suites named after WHOLE_SUITES are one ctest test each instead, run in
# one process, for suites whose shared fixture (made in SetUpTestSuite) costs
# seconds: it is then made once per run, not once per case. The test is named
# after the suite, and its output names every case that fails.
function(qel_test_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WHOLE_SUITES")
  add_executable(${target})
  qel_warnings(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  # Outside test corpora are read where they lie; tests fail when they are
  # absent, so a run that lost them cannot pass.
  target_compile_definitions(${target} PRIVATE QEL_TESTDATA_DIR="${QEL_TESTDATA_DIR}")
  set(single_cases "*")
  set(whole_suites "")
  foreach(suite IN LISTS arg_WHOLE_SUITES)
    add_test(NAME ${suite} COMMAND ${target} --gtest_filter=${suite}.*)
    set_tests_properties(${suite} PROPERTIES ENVIRONMENT "TZ=UTC")
    list(APPEND whole_suites "${suite}.*")
  endforeach()
  if(whole_suites)
    list(JOIN whole_suites ":" whole_suites)
    set(single_cases "*-${whole_suites}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${single_cases}"
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()
