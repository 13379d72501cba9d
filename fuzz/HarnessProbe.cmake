# Runs the harness probe as a fuzzer on a corpus of a few inputs, and checks how the run ends: PASS
# for a run that ends well, or else a regular expression that the output of its failure matches,
# with the last input saved as the finding. The inputs run in the order given: libFuzzer runs a
# corpus shortest first, so each is padded (with bytes the probe ignores) past the one before.
#   cmake -DPROBE=harness_probe -DINPUTS=k,wl -DEXPECT=PASS|regex -DWORK=dir -P HarnessProbe.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
string(REPLACE "," ";" inputs "${INPUTS}")
set(padded "")
foreach(input IN LISTS inputs)
  string(LENGTH "${padded}" before)
  set(padded "${input}")
  string(LENGTH "${padded}" length)
  while(length LESS_EQUAL before)
    string(APPEND padded ".")
    math(EXPR length "${length} + 1")
  endwhile()
  file(WRITE "${WORK}/corpus/input${length}" "${padded}")
endforeach()
execute_process(COMMAND "${PROBE}" -runs=0 "-artifact_prefix=${WORK}/" "${WORK}/corpus"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)

if(EXPECT STREQUAL "PASS")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "inputs ${INPUTS}: exit ${status}, expected a clean run:\n${out}")
  endif()
else()
  file(GLOB finding "${WORK}/crash-*")
  set(saved "")
  if(finding)
    file(READ "${finding}" saved)
  endif()
  if(status EQUAL 0 OR NOT out MATCHES "${EXPECT}" OR NOT saved STREQUAL padded)
    message(FATAL_ERROR "inputs ${INPUTS}: exit ${status}, expected a finding matching "
                        "'${EXPECT}', the input '${padded}' saved in ${WORK}:\n${out}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
