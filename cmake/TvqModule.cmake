# Module helpers: one call declares a module's static library, one its test executable, so
# that the dependency graph between modules reads in one place (each module's CMakeLists.txt).

set(TVQ_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

# Build speed. A module's sources compile in batches of a few files each (UNITY_BUILD); a file that
# cannot share a batch says why where it is excluded (SKIP_UNITY_BUILD_INCLUSION). The test
# executables precompile the standard library and GoogleTest, and carry line tables only: their
# full debug information made most of the test build's time and size and is rarely read.
option(TVQ_UNITY "Compile each module's sources in batches (unity build)" ON)
set(TVQ_UNITY_BATCH 8 CACHE STRING "Files per batch of a module library")
set(TVQ_UNITY_TEST_BATCH 6 CACHE STRING "Files per batch of a test executable")
option(TVQ_PCH "Precompile the standard library and GoogleTest for the test executables" ON)
set(TVQ_TEST_DEBUG_FLAGS -g1 CACHE STRING "Debug information of test code (empty: as the build type)")
# Test code is compiled for the compiler's time rather than its own speed: the tests mostly wait on
# peers and timers, and most of a test file's compile time went to -O2's passes. Only in
# RelWithDebInfo (Debug and the sanitizer builds keep -O0); the code under test keeps the build
# type's flags.
set(TVQ_TEST_OPT_FLAGS -O1 CACHE STRING "Optimisation of test code in RelWithDebInfo (empty: as the build type)")
set(TVQ_TEST_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <thread> <tuple> <unordered_map>
  <utility> <vector> <gtest/gtest.h> <gmock/gmock.h>)

function(tvq_unity target batch)
  if(TVQ_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# Sources that compile alone: they define file-local names that another file of the module defines
# too, or need macros set before the first system header. The module's list says which and why.
function(tvq_unity_exclude)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Test code (helpers, children, stand-ins): light debug information and light optimisation.
function(tvq_test_debug target)
  if(TVQ_TEST_DEBUG_FLAGS)
    target_compile_options(${target} PRIVATE ${TVQ_TEST_DEBUG_FLAGS})
  endif()
  if(TVQ_TEST_OPT_FLAGS)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${TVQ_TEST_OPT_FLAGS}>")
  endif()
endfunction()

# The precompiled header of the test executables, made once and shared by all of them: each
# module's copy was over 100 MB. g++ takes it with other macros on the command line as long as
# the header does not use them; clang refuses that, so under clang each executable keeps its own.
function(tvq_test_pch_target)
  if(NOT TVQ_TESTS OR NOT TVQ_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR TARGET tvq_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/tvq_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  # An executable, so that it compiles with the same position-independence flags as the tests.
  add_executable(tvq_test_pch EXCLUDE_FROM_ALL ${source})
  target_link_libraries(tvq_test_pch PRIVATE GTest::gtest GTest::gmock)
  tvq_apply_options(tvq_test_pch)
  tvq_test_debug(tvq_test_pch)
  # -pthread defines _REENTRANT, which the standard headers read: every user of the header has it.
  target_compile_options(tvq_test_pch PRIVATE -pthread)
  target_precompile_headers(tvq_test_pch PRIVATE ${TVQ_TEST_PCH_HEADERS})
endfunction()

# A GoogleTest executable: light debug information and the precompiled header.
function(tvq_test_options target)
  tvq_test_debug(${target})
  if(TARGET tvq_test_pch)
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM tvq_test_pch)
  elseif(TVQ_PCH)
    target_precompile_headers(${target} PRIVATE ${TVQ_TEST_PCH_HEADERS})
  endif()
endfunction()

function(tvq_apply_options target)
  # Frame pointers keep the crash report's stack walk meaningful in optimised builds.
  target_compile_options(${target} PRIVATE ${TVQ_WARNINGS} -fno-omit-frame-pointer)
  if(TVQ_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=${TVQ_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=${TVQ_SANITIZE})
  endif()
endfunction()

# tvq_module(NAME <name> SOURCES ... [DEPS modules...] [LIBS system libs...])
function(tvq_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(tvq_${M_NAME} STATIC ${M_SOURCES})
  target_include_directories(tvq_${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(dep ${M_DEPS})
    target_link_libraries(tvq_${M_NAME} PUBLIC tvq_${dep})
  endforeach()
  if(M_LIBS)
    target_link_libraries(tvq_${M_NAME} PUBLIC ${M_LIBS})
  endif()
  # Read by tvq_link_whole: a shared library made of the archive must link these itself. Imported
  # targets named here must be visible from the top directory (find_package(... GLOBAL)).
  set_property(TARGET tvq_${M_NAME} PROPERTY TVQ_SYSTEM_LIBS "${M_LIBS}")
  tvq_apply_options(tvq_${M_NAME})
  tvq_unity(tvq_${M_NAME} ${TVQ_UNITY_BATCH})
endfunction()

# tvq_module_tests(NAME <module> SOURCES ...): one test executable per module, with the shared test
# helpers of src/testsupport.
function(tvq_module_tests)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TVQ_TESTS)
    return()
  endif()
  add_executable(tvq_${T_NAME}_tests ${T_SOURCES})
  target_link_libraries(tvq_${T_NAME}_tests PRIVATE tvq_${T_NAME} tvq_testsupport GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  tvq_apply_options(tvq_${T_NAME}_tests)
  tvq_test_options(tvq_${T_NAME}_tests)
  tvq_unity(tvq_${T_NAME}_tests ${TVQ_UNITY_TEST_BATCH})
  target_compile_definitions(tvq_${T_NAME}_tests PRIVATE TVQ_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  # Tests never touch the machine's real registry or folders: their system root is in the build tree
  # unless a test makes a private one.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-sysroot)
  # One ctest entry per test, named as GoogleTest names it: a parameterised case is named by its
  # generator (tvqtest::CaseNames), not by a dump of its value.
  gtest_discover_tests(tvq_${T_NAME}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300 ENVIRONMENT "TVQ_SYSROOT=${CMAKE_BINARY_DIR}/test-sysroot")
  tvq_whole_test_run(${T_NAME})
endfunction()

# The whole test executable in one process, in a shuffled order, beside the one process per test
# above: a test that leaves state behind (a thread, a descriptor, a watch, a folder) or that
# needs another to run first fails here. TVQ_TEST_SHUFFLE_SEED 0 takes a new order each run; the
# run prints its seed first (cmake/TvqRunShuffled.cmake), and --gtest_random_seed=<seed> repeats
# it. Its own system root keeps its named objects and registry apart from the entries beside it.
set(TVQ_TEST_SHUFFLE_SEED 0 CACHE STRING "Order of the whole-executable test runs (0: new each run)")
set(TVQ_TEST_WHOLE_TIMEOUT 1500 CACHE STRING "Seconds a module's whole-executable test run may take")
function(tvq_whole_test_run name)
  set(root ${CMAKE_BINARY_DIR}/test-sysroot-${name}-whole)
  file(MAKE_DIRECTORY ${root})
  add_test(NAME tvq_${name}_tests.WholeShuffled
           COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:tvq_${name}_tests> -DSEED=${TVQ_TEST_SHUFFLE_SEED}
                   -P ${CMAKE_SOURCE_DIR}/cmake/TvqRunShuffled.cmake)
  set_tests_properties(tvq_${name}_tests.WholeShuffled PROPERTIES TIMEOUT ${TVQ_TEST_WHOLE_TIMEOUT}
                       ENVIRONMENT "TVQ_SYSROOT=${root}")
endfunction()

# Links whole static archives into a shared library so that every exported symbol is kept, along
# with the system libraries the modules declared (their LIBS).
function(tvq_link_whole target)
  set(archives "")
  set(system_libs "")
  foreach(lib ${ARGN})
    add_dependencies(${target} tvq_${lib})
    list(APPEND archives "$<TARGET_FILE:tvq_${lib}>")
    # Usage requirements (include paths, system libraries) without linking the archive twice.
    target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:tvq_${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    get_target_property(libs tvq_${lib} TVQ_SYSTEM_LIBS)
    if(libs)
      list(APPEND system_libs ${libs})
    endif()
  endforeach()
  if(system_libs)
    list(REMOVE_DUPLICATES system_libs)
    target_link_libraries(${target} PRIVATE ${system_libs})
  endif()
  target_link_options(${target} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${archives})
  tvq_apply_options(${target})
endfunction()

include(GoogleTest OPTIONAL)

# A child program that a module's tests start; the tests find it through the path in DEFINE. It may
# use the shared test helpers (tvq_testsupport).
function(tvq_test_child)
  cmake_parse_arguments(C "" "NAME;SOURCE;LINK;TESTS;DEFINE" "" ${ARGN})
  if(NOT TVQ_TESTS)
    return()
  endif()
  add_executable(${C_NAME} ${C_SOURCE})
  target_link_libraries(${C_NAME} PRIVATE ${C_LINK} tvq_testsupport)
  tvq_apply_options(${C_NAME})
  tvq_test_debug(${C_NAME})
  set_property(TARGET ${C_NAME} PROPERTY TVQ_CHILD_DEFINE ${C_DEFINE})
  tvq_test_use_child(TESTS ${C_TESTS} CHILD ${C_NAME})
endfunction()

# tvq_test_use_child(TESTS <test executable> CHILD <child>): a later module's tests start a child
# that an earlier module declared, under the same DEFINE.
function(tvq_test_use_child)
  cmake_parse_arguments(U "" "TESTS;CHILD" "" ${ARGN})
  if(NOT TVQ_TESTS)
    return()
  endif()
  get_target_property(define ${U_CHILD} TVQ_CHILD_DEFINE)
  add_dependencies(${U_TESTS} ${U_CHILD})
  target_compile_definitions(${U_TESTS} PRIVATE ${define}="$<TARGET_FILE:${U_CHILD}>")
endfunction()
