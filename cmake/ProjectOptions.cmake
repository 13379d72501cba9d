# Compiler settings shared by every target of the tree.
add_library(yelvar_options INTERFACE)
target_compile_options(yelvar_options INTERFACE -Wall -Wextra)
if(YELVAR_WERROR)
  target_compile_options(yelvar_options INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Records are built in zeroed host blocks and constructors leave most fields to that zeroing:
  # GCC would otherwise drop the clearing store as dead once the constructor begins.
  target_compile_options(yelvar_options INTERFACE -flifetime-dse=1)
endif()
if(YELVAR_SANITIZE OR YELVAR_FUZZ)
  # The vptr check needs type information across the plug-in boundary, where it is hidden.
  # -O1 keeps the instrumented build quick to compile and the stacks readable.
  target_compile_options(yelvar_options INTERFACE -O1 -fsanitize=address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined -fno-sanitize=vptr)
  target_link_options(yelvar_options INTERFACE -fsanitize=address,undefined)
endif()
if(YELVAR_FUZZ)
  # Every library the fuzz targets link is instrumented for coverage.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang")
  endif()
  target_compile_options(yelvar_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# What every test of the sanitizer build runs with, as properties of the tests themselves, so that
# ctest run by hand needs nothing set in the shell. The sanitizer's tracking of dynamic TLS blocks
# can misread those of the GL driver loaded at run time. The leak checker stops the process at exit
# while Mesa's rasterizer threads are still alive: two of them per process (not one per core in
# each of the parallel tests) keep that short, where many of them on few cores make it fail.
set(YELVAR_TEST_ENVIRONMENT "")
if(YELVAR_SANITIZE)
  set(YELVAR_TEST_ENVIRONMENT "ASAN_OPTIONS=string_append::detect_leaks=1:intercept_tls_get_addr=0"
      "UBSAN_OPTIONS=string_append::print_stacktrace=1" "LP_NUM_THREADS=set:2")
endif()

# Gives the tests named (of this folder) the build's test environment.
function(yelvar_test_environment)
  if(YELVAR_TEST_ENVIRONMENT AND ARGN)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${YELVAR_TEST_ENVIRONMENT})
  endif()
endfunction()

# Adds a test executable in one area; the area becomes its CTest label, and the tests that render
# through Mesa carry the label `mesa` too, so that `ctest -LE mesa` runs everything that needs no GL.
#   yelvar_add_test(NAME AREA area SOURCES ... LIBS ... [LABELS extra...] [MESA filter] [OWN_MAIN])
# MESA names the Mesa tests as a GoogleTest filter: "*" for the whole executable, or patterns such
# as "GLFrame.*:GLOpenMesa.*" for some of its fixtures. OWN_MAIN: the sources hold the program's
# main, which runs GoogleTest itself.
function(yelvar_add_test name)
  cmake_parse_arguments(T "OWN_MAIN" "AREA;MESA" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE yelvar_options ${T_LIBS} GTest::gtest)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(T_MESA)
    _yelvar_discover_tests(${name} mesa "${T_MESA}" "${T_AREA};${T_LABELS};mesa")
  endif()
  if(NOT T_MESA STREQUAL "*")
    set(rest "*")
    if(T_MESA)
      set(rest "-${T_MESA}")
    endif()
    _yelvar_discover_tests(${name} rest "${rest}" "${T_AREA};${T_LABELS}")
  endif()
endfunction()

# Discovers the tests of `filter` in an executable and gives them `labels` and the build's test
# environment. gtest_discover_tests flattens a list passed in its PROPERTIES (the second label
# became a property name), so these are set by a file of our own that ctest reads after the
# discovered tests.
function(_yelvar_discover_tests name part filter labels)
  set(list_var "${name}_${part}_TESTS")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_FILTER "${filter}"
    TEST_LIST ${list_var}
    DISCOVERY_TIMEOUT 60)
  list(REMOVE_ITEM labels "")
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_${part}_labels.cmake")
  set(environment "")
  if(YELVAR_TEST_ENVIRONMENT)
    set(environment " ENVIRONMENT_MODIFICATION \"${YELVAR_TEST_ENVIRONMENT}\"")
  endif()
  file(WRITE "${labels_file}"
    "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES LABELS \"${labels}\"${environment})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
