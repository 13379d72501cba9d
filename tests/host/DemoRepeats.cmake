# Two runs of the demo with a fixed time step and no overlay give identical frames: every frame of
# both opens (the restart included), particles, sparks and water among them.
#   cmake -DDEMO=ydemo -DPLUGIN=libX.so -DWORK=dir -P DemoRepeats.cmake
file(REMOVE_RECURSE "${WORK}")
foreach(run a b)
  execute_process(
    COMMAND "${DEMO}" --plugin "${PLUGIN}" --step 0.05 --no-overlay --quiet --frames 6
            --size 320x240 --shots "${WORK}/${run}" --out "${WORK}/${run}.png"
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ydemo run ${run} exited with ${status}")
  endif()
endforeach()

file(GLOB frames RELATIVE "${WORK}/a" "${WORK}/a/*.png")
list(LENGTH frames count)
if(NOT count EQUAL 12)
  message(FATAL_ERROR "expected 12 frames (six, the restart, six more), found ${count}")
endif()
foreach(frame IN LISTS frames)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/a/${frame}" "${WORK}/b/${frame}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${frame} differs between two runs: ${WORK}/a/${frame} ${WORK}/b/${frame}")
  endif()
endforeach()
# The frames move: the first and the last of a run are not one picture.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/a/frame_0000.png" "${WORK}/a/frame_0005.png"
                RESULT_VARIABLE differs)
if(NOT differs)
  message(FATAL_ERROR "the run's frames do not change")
endif()
file(REMOVE_RECURSE "${WORK}")
