# Fails unless the library's defined dynamic symbols are exactly PackageRenderConstructor.
include(${CMAKE_CURRENT_LIST_DIR}/NmNames.cmake)
nm_names(names ${LIB} --defined-only)
if(NOT names STREQUAL "PackageRenderConstructor")
  message(FATAL_ERROR "exports of ${LIB}: ${names}")
endif()
message(STATUS "exports: ${names}")
