# What keeps a clean build of this tree within minutes on two cores (figures
# and the command that measures them: docs/performance.md, "Build").

# ccache when it is installed; never required. QD_CCACHE=OFF turns it off
# (bench/build_cpu.sh measures with its own launcher instead).
option(QD_CCACHE "Compile through ccache when it is installed" ON)
if(QD_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QD_CCACHE_PROGRAM ccache)
  if(QD_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QD_CCACHE_PROGRAM})
  endif()
endif()

# Line tables only: backtraces, sanitizer reports and perf keep file and
# line, while full variable information (-g) costs about a third more compile
# time on our template-heavy units. For a debugger session configure with
# -DCMAKE_BUILD_TYPE=Debug.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# Asio and Beast are compiled once, in boost_net/ (see its CMakeLists.txt).
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)

# Network glue whose compile time is Beast's composed operations, not our
# logic: -O1 halves it, and its hot path is the kernel's anyway. Call it in
# the directory that defines the target.
function(qd_network_glue_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1)
endfunction()

# Test code: compiled without optimisation (the code under test keeps the
# build's own level), with the heavy third-party headers precompiled once
# per test program. Roughly halves the cost of a test unit.
function(qd_test_compile_speed target)
  target_compile_options(${target} PRIVATE -O0)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(count GREATER 2)
    target_precompile_headers(${target} PRIVATE
      <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>
      <string> <string_view> <vector> <optional> <map> <memory> <expected>
      <variant> <chrono> <functional>)
  endif()
endfunction()
