# The committed seed corpus is what ycorpus writes today: a writer that changed without the seeds
# being written again fails here, naming the stale seeds and the command that renews them.
#   cmake -DYCORPUS=ycorpus -DCORPUS=fuzz/corpus -DWORK=scratch-dir -P CheckCorpus.cmake
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${YCORPUS}" "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ycorpus ${WORK} exited with ${status}")
endif()
file(GLOB_RECURSE seeds RELATIVE "${WORK}" "${WORK}/*")
set(stale "")
foreach(seed IN LISTS seeds)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${seed}" "${CORPUS}/${seed}"
                  RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
  if(differs)
    list(APPEND stale "${seed}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(stale)
  list(JOIN stale "\n  " shown)
  message(FATAL_ERROR "the committed seed corpus is stale:\n  ${shown}\n"
                      "renew it with: build/tools/ycorpus fuzz/corpus")
endif()
