# Fails when a file under ROOT includes a header against the layers, naming each such include:
# - the common code (RenderDll/Common, Shared, Platform) includes no header of a plug-in folder
#   (RenderDll/Parvane_dll, RenderDll/Quillax_dll): it knows no back-end;
# - nothing below the host (Platform, Shared, engine, RenderDll, and tools/, the writers' library)
#   includes a header of Host/ or of frontends/, and Host/ none of frontends/: imports run one
#   way, the front ends that drive a host above it.
#   cmake -DROOT=source-dir -P CheckLayering.cmake
set(offenders "")

# refuse(WHY PATTERN FOLDER...): each include, in a file of the FOLDERs, of a header whose path
# matches PATTERN goes into `offenders`, with WHY.
function(refuse why pattern)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.inl)
    foreach(file IN LISTS files)
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${pattern}")
      foreach(line IN LISTS lines)
        file(RELATIVE_PATH rel ${ROOT} ${file})
        string(STRIP "${line}" line)
        list(APPEND offenders "${rel}: ${line} (${why})")
      endforeach()
    endforeach()
  endforeach()
  set(offenders "${offenders}" PARENT_SCOPE)
endfunction()

refuse("the common code knows no back-end" "[^\">]*(Parvane_dll|Quillax_dll)/" RenderDll/Common Shared Platform)
refuse("below the host" "(Host|frontends)/" Platform Shared engine RenderDll tools)
refuse("the front ends stand above the host" "frontends/" Host)
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
