# Writes CTEST_FILE: one ctest test per GoogleTest suite of TEST_EXECUTABLE,
# run in TEST_WORKING_DIR with TZ=UTC, each of the cost SUITE_COST (what ctest
# assumes until it has timed the suite). Called after each link of a test
# executable (qel_test_executable).
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

# A suite's line starts in the first column and ends its name with "." (a
# typed suite adds a comment after it); its cases follow, indented.
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([=[${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=] ENVIRONMENT TZ=UTC COST ${SUITE_COST})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
