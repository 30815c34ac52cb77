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
