# Helpers that give every target of ours the same warnings and test wiring.

function(qd_warnings target)
  # Designated initializers that leave optional members out are the norm here.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# qd_test(NAME SOURCES... LIBS ...): one GoogleTest executable, each test case
# registered with CTest.
function(qd_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QD_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qd_warnings(${name})
  qd_test_compile_speed(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ENVIRONMENT "${QD_TEST_ENVIRONMENT}")
endfunction()
