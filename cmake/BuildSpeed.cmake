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

# Unity builds: each target compiles its sources a few at a time in one unit,
# so the headers they share (nlohmann/json, fmt, the standard library, gtest)
# are parsed once per batch instead of once per file. Sources with options of
# their own (qd_network_glue_sources) stay apart. Program code keeps small
# batches, so that touching one file recompiles only a few; tui_lib, edited
# most, also gets the common headers precompiled (qd_precompile_common_headers).
# QD_UNITY_BUILD=OFF compiles file by file; CI's release build does
# (scripts/test-package.sh), so that each file must include what it uses and
# no file leans on a name a neighbour in its batch defines.
option(QD_UNITY_BUILD "Compile each target's sources in batches" ON)
set(QD_UNITY_BATCH 4)       # program and library code (-O2)
set(QD_TEST_UNITY_BATCH 12) # test programs (-O0): one or two units each
if(QD_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QD_UNITY_BATCH})
endif()

# The third-party and standard headers most of our units include.
set(QD_COMMON_HEADERS <nlohmann/json.hpp> <fmt/format.h>
  <string> <string_view> <vector> <optional> <map> <memory> <expected>
  <variant> <chrono> <functional>)

# A library edited often: its batches stay those of program code, and the
# common headers are precompiled once for the target, so that a touched file
# recompiles its batch with the heavy headers already parsed.
function(qd_precompile_common_headers target)
  target_precompile_headers(${target} PRIVATE ${QD_COMMON_HEADERS})
endfunction()

# Test code: compiled without optimisation (the code under test keeps the
# build's own level) in unity batches of QD_TEST_UNITY_BATCH files. A program
# that still has more than one unit gets the heavy headers precompiled once.
function(qd_test_compile_speed target)
  target_compile_options(${target} PRIVATE -O0)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  set(units_of_one 2)
  if(QD_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${QD_TEST_UNITY_BATCH})
    set(units_of_one ${QD_TEST_UNITY_BATCH})
  endif()
  if(count GREATER units_of_one)
    target_precompile_headers(${target} PRIVATE <gmock/gmock.h> <gtest/gtest.h> ${QD_COMMON_HEADERS})
  endif()
endfunction()

# lld links our programs several times faster than the default BFD linker
# (the tree links about thirty programs, and a touched tui file relinks six of
# them). Used when installed (scripts/install-deps.sh installs it);
# QD_LLD=OFF keeps the default linker.
option(QD_LLD "Link with lld when it is installed" ON)
if(QD_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QD_HAVE_LLD)
  if(QD_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
