# Warnings that apply to the project's own code (never to third-party code).
function(qel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A unit-test executable whose cases ctest discovers one by one.
function(qel_test_executable target)
  add_executable(${target})
  qel_warnings(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()
