# Warnings that apply to the project's own code (never to third-party code).
# GCC 12's optimiser reports -Wrestrict and -Wmaybe-uninitialized inside the
# standard library's own string code; in optimised builds those two stay
# warnings so a Release build is possible.
function(qel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
endfunction()

# A unit-test executable whose cases ctest discovers one by one.
function(qel_test_executable target)
  add_executable(${target})
  qel_warnings(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  # Outside test corpora are read where they lie; tests skip when they are absent.
  target_compile_definitions(${target} PRIVATE
    QEL_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()
