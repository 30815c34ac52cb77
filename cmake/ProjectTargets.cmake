# Helpers that give every target of ours the same warnings and test wiring.

function(qd_warnings target)
  # Designated initializers that leave optional members out are the norm here.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# Test order. ctest -j starts the tests of the highest COST first; on a fresh
# build tree it has no timings of its own yet, and a test of tens of seconds
# that starts last makes the whole run wait for it. So the tests that wait by
# design get a COST that puts them ahead of the quick unit cases: the
# end-to-end tests and the package check (tests/CMakeLists.txt) first, then
# the unit cases of QD_SLOW_TEST_CASES. Once ctest has timed a run, its own figures take over.
set(QD_E2E_TEST_COST 100)
set(QD_SLOW_TEST_COST 10)
# GoogleTest filter of the unit cases that take seconds by design: fault cases
# against the simulator (huge messages, cut streams, killed servers), a journal
# lock held past its busy time-out, request bursts that ride out a pacing
# window.
set(QD_SLOW_TEST_CASES "FaultCaseTest.*:ForeignLock/JournalLockTest.*:*.Burst*:TwssimPacing.*")

# qd_test(NAME SOURCES... LIBS ...): one GoogleTest executable, each test case
# registered with CTest (those of QD_SLOW_TEST_CASES with QD_SLOW_TEST_COST).
function(qd_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QD_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qd_warnings(${name})
  qd_test_compile_speed(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 120 ENVIRONMENT "${QD_TEST_ENVIRONMENT}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${QD_SLOW_TEST_CASES}"
                       TEST_LIST ${name}_slow_tests PROPERTIES COST ${QD_SLOW_TEST_COST} ${properties})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${QD_SLOW_TEST_CASES}"
                       PROPERTIES ${properties})
endfunction()

# qd_include_root(TARGET SCOPE BASE DIR): give TARGET an include root of its
# own in the build tree that holds one link, DIR -> BASE/DIR (nested DIRs keep
# their path), and export it with SCOPE. Unlike exporting BASE itself, the
# headers of BASE's other directories stay out of reach of whoever links
# TARGET, so only a declared dependency makes them includable.
function(qd_include_root target scope base dir)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  get_filename_component(parent ${root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${base}/${dir} ${root}/${dir} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
