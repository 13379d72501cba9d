# Compiler settings shared by every target of the tree.
add_library(yelvar_options INTERFACE)
target_compile_options(yelvar_options INTERFACE -Wall -Wextra)
if(YELVAR_WERROR)
  target_compile_options(yelvar_options INTERFACE -Werror)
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

# Adds a test executable in one area; the area becomes its CTest label.
#   yelvar_add_test(NAME area SOURCES ... LIBS ... [LABELS extra...])
function(yelvar_add_test name)
  cmake_parse_arguments(T "" "AREA" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE yelvar_options ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${T_AREA};${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
