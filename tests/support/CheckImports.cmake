# Fails when the library calls one of FORBIDDEN (function names, ;-separated) from outside it: a
# plug-in leaves the settings of its host's process, such as the heap policy, to the host.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/NmNames.cmake)
nm_names(names ${LIB} --undefined-only)
set(found "")
foreach(name IN LISTS names)
  if(name IN_LIST FORBIDDEN)
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${LIB} calls ${found}")
endif()
