# Writes CTEST_FILE: one ctest test per GoogleTest suite of TEST_EXECUTABLE,
# run in TEST_WORKING_DIR with TZ=UTC, each of the cost SUITE_COST (what ctest
# assumes until it has timed the suite) and ended and failed after
# SUITE_TIMEOUT seconds. Called after each link of a test executable
# (qel_test_executable). A ctest test is named after its suite
# alone, so a suite name two executables share would select both with one
# -R: the executable's suites are listed in SUITES_DIR, and the link fails
# on a name another executable's list holds.
cmake_policy(SET CMP0007 NEW)
cmake_policy(SET CMP0057 NEW)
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
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    string(APPEND content
      "add_test([=[${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${TEST_WORKING_DIR}]=] ENVIRONMENT TZ=UTC"
      " COST ${SUITE_COST} TIMEOUT ${SUITE_TIMEOUT})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")

get_filename_component(executable_name "${TEST_EXECUTABLE}" NAME)
file(MAKE_DIRECTORY "${SUITES_DIR}")
string(REPLACE ";" "\n" suite_lines "${suites}")
file(WRITE "${SUITES_DIR}/${executable_name}.txt" "${suite_lines}\n")
file(GLOB lists "${SUITES_DIR}/*.txt")
set(clashes "")
foreach(list IN LISTS lists)
  get_filename_component(other "${list}" NAME_WLE)
  if(other STREQUAL executable_name)
    continue()
  endif()
  file(STRINGS "${list}" other_suites)
  foreach(suite IN LISTS suites)
    if(suite IN_LIST other_suites)
      string(APPEND clashes "\n  ${suite} (also in ${other})")
    endif()
  endforeach()
endforeach()
if(clashes)
  message(FATAL_ERROR "Suites of ${executable_name} share their ctest name with another executable's; "
    "rename one of each:${clashes}")
endif()
