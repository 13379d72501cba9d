# Each command-line tool prints its usage for --help (stdout, exit 0) and for a wrong argument
# (stderr, exit 2), names the file or folder of a failure (exit 1), and never aborts or turns a
# mistake into output.
#   cmake -DTOOL=name -DBIN=build-dir -DWORK=scratch-dir -P ToolArguments.cmake
# The tools are named by variables of their names: the tool checks below compare names, not
# the variables' values.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ydemo "${BIN}/Host/ydemo")
foreach(t ycorpus ysamplemodels yfontgen ydefaultpacks ysampleworld yworld ymodel yeffect ypack yimage)
  set(${t} "${BIN}/tools/${t}")
endforeach()
# A file where a folder is wanted, and a folder that cannot be made.
file(WRITE "${WORK}/afile" "not a folder\n")
set(nodir "/proc/yelvar-nope/out")

# expect(STATUS STREAM PATTERN command...): the command exits with STATUS and STREAM ("out" or
# "err") matches PATTERN.
function(expect status stream pattern)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE got
                  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  string(REPLACE ";" " " shown "${ARGN}")
  if(NOT "${got}" STREQUAL "${status}")
    message(SEND_ERROR "${shown}: exit ${got}, expected ${status}\nstdout: ${out}\nstderr: ${err}")
  elseif(NOT "${${stream}}" MATCHES "${pattern}")
    message(SEND_ERROR "${shown}: std${stream} does not match '${pattern}'\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

# Every tool: --help, and an option it does not have.
expect(0 out "usage: ${TOOL}" "${${TOOL}}" --help)
expect(2 err "usage: ${TOOL}" "${${TOOL}}" --bogus)

# absent(NAME): a mistake turned into no output in the working folder.
function(absent name)
  if(EXISTS "${WORK}/${name}")
    message(SEND_ERROR "${TOOL} wrote ${name}")
  endif()
endfunction()
absent(--help)
absent(--bogus)

# without_lump(LUMP OUT): the sample world without one lump, rebuilt with ypack.
function(without_lump lump out)
  set(world "${BIN}/data/Worlds/sample.ylv")
  execute_process(COMMAND ${ypack} list ${world} OUTPUT_VARIABLE listing RESULT_VARIABLE got)
  if(NOT got EQUAL 0)
    message(SEND_ERROR "ypack list ${world}: exit ${got}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(kept)
  file(MAKE_DIRECTORY "${WORK}/lumps")
  foreach(line ${lines})
    string(REGEX REPLACE " .*" "" name "${line}")
    if(NOT name STREQUAL lump)
      execute_process(COMMAND ${ypack} extract ${world} ${name} ${name}
                      WORKING_DIRECTORY "${WORK}/lumps")
      list(APPEND kept ${name})
    endif()
  endforeach()
  execute_process(COMMAND ${ypack} create ../${out} ${kept} WORKING_DIRECTORY "${WORK}/lumps"
                  RESULT_VARIABLE got)
  if(NOT got EQUAL 0)
    message(SEND_ERROR "ypack create ${out}: exit ${got}")
  endif()
endfunction()

# A path longer than the host's limit of 259 characters, in a folder that exists.
string(REPEAT "d" 250 long)
file(MAKE_DIRECTORY "${WORK}/${long}")

if(TOOL STREQUAL "ycorpus")
  expect(1 err "${nodir}" ${ycorpus} ${nodir})
  expect(1 err "afile" ${ycorpus} afile)
  expect(2 err "usage" ${ycorpus} a b)
  expect(0 out "" ${ycorpus} corpus)
  if(NOT EXISTS "${WORK}/corpus/pack/lzss.ypk")
    message(SEND_ERROR "ycorpus wrote no corpus")
  endif()
elseif(TOOL MATCHES "^(ysamplemodels|yfontgen|ydefaultpacks)$")
  expect(1 err "${nodir}" ${${TOOL}} ${nodir})
  expect(1 err "afile" ${${TOOL}} afile)
  expect(2 err "usage" ${${TOOL}})
  if(TOOL STREQUAL "yfontgen")
    # Fonts that cannot be read leave no half-made output.
    expect(1 err "nothere" ${yfontgen} out nothere)
    absent(out)
  endif()
elseif(TOOL STREQUAL "ysampleworld")
  expect(1 err "${nodir}/x.ylv" ${ysampleworld} ${nodir}/x.ylv)
  expect(2 err "usage" ${ysampleworld} --textures)
  expect(2 err "usage" ${ysampleworld} a.ylv b.ylv)
  absent(a.ylv)
elseif(TOOL STREQUAL "yworld")
  expect(1 out "missing.ylv" ${yworld} missing.ylv)
  expect(1 out "afile: .*" ${yworld} afile)
  expect(1 err "nothere" ${yworld} --effectors nothere missing.ylv)
  expect(2 err "usage" ${yworld} a.ylv b.ylv)
  # A world without its tree is refused by the load, naming the lump.
  without_lump(SNodes nonodes.ylv)
  expect(1 out "no SNodes lump in resource <[^>]*nonodes.ylv>" ${yworld} nonodes.ylv)
elseif(TOOL STREQUAL "ymodel")
  expect(1 out "missing.ymm" ${ymodel} missing.ymm)
  expect(2 err "usage" ${ymodel} a.ymm b.ymm)
  # Names that are no model file.
  file(MAKE_DIRECTORY "${WORK}/folder.ymm")
  foreach(case "1;folder.ymm;folder.ymm is a folder" "2;x.txt;x.txt: not a model file"
                "2;noext;noext: not a model file" "2;x.ymm.txt;not a model file")
    list(GET case 0 status)
    list(GET case 1 arg)
    list(GET case 2 says)
    expect(${status} err "${says}" ${ymodel} ${arg})
  endforeach()
  # A file that is there but not a pack: the pack's reason after the loader's "not found".
  file(WRITE "${WORK}/junk.ymm" "not a model pack")
  expect(1 out "not found\n.*junk.ymm: .+" ${ymodel} junk.ymm)
elseif(TOOL STREQUAL "yeffect")
  expect(1 err "nothere" ${yeffect} nothere)
  expect(1 out "${long}.* is longer than 259" ${yeffect} "${WORK}/${long}")
  expect(2 err "usage" ${yeffect} -hw)
elseif(TOOL STREQUAL "ypack")
  expect(1 err "missing.ypk" ${ypack} list missing.ypk)
  expect(2 err "usage" ${ypack} bogus missing.ypk)
  expect(2 err "usage" ${ypack} list)
  expect(2 err "usage" ${ypack} create out.ypk)
  expect(2 err "usage" ${ypack} create out.ypk --lzss)
  absent(out.ypk)
  expect(1 err "no lump <nolump> in <${BIN}/data/Worlds/sample.ylv>" ${ypack} extract
         ${BIN}/data/Worlds/sample.ylv nolump out.bin)
  absent(out.bin)
elseif(TOOL STREQUAL "yimage")
  expect(1 err "missing.png" ${yimage} missing.png out.png)
  expect(1 err "missing.png" ${yimage} --compare missing.png missing.png)
  expect(2 err "usage" ${yimage} --compare a.png)
  absent(out.png)
elseif(TOOL STREQUAL "ydemo")
  # Values that are no value: numbers a camera cannot stand on, a value the variable cannot
  # hold, an empty text (through the shell, which keeps an empty argument).
  expect(2 err "--camera" ${ydemo} --camera nan,0,0,0,0,0)
  expect(2 err "--camera" ${ydemo} --camera inf,1e39,0,0,0,0)
  expect(2 err "r_Shadows holds a number, not 'banana'" ${ydemo} --set r_Shadows=banana)
  expect(2 err "r_Shadows holds a number, not ''" ${ydemo} --set r_Shadows=)
  foreach(opt --data --plugin --out --shots --world)
    expect(2 err "${opt} '': wants a value" sh -c "'${ydemo}' ${opt} ''")
  endforeach()
  # A plug-in is a file: a bare name is one of the working folder.
  expect(1 err "cannot load libc.so.6" ${ydemo} --plugin libc.so.6)
  # The output's folder is checked before the first frame.
  expect(1 err "no folder m1/m2 for m1/m2/x.png" ${ydemo} --out m1/m2/x.png)
  absent(m1)
  expect(1 err "cannot make the folder afile" ${ydemo} --shots afile)
  # A world that does not load: each message on its line, the pack's reason after "not found".
  file(WRITE "${WORK}/empty.ylv" "")
  expect(1 err "not found\n.*empty.ylv: .+" ${ydemo} --world empty.ylv)
  without_lump(SNodes nonodes.ylv)
  expect(1 err "no SNodes lump in resource <[^>]*nonodes.ylv>\n" ${ydemo} --world nonodes.ylv)
  expect(2 err "no console variable NoSuchVariable" ${ydemo} --set NoSuchVariable=1 --frames 1)
  expect(2 err "--set" ${ydemo} --set =1)
  expect(2 err "--world" ${ydemo} --world sample.ymm)
  expect(1 err "missing.ylv" ${ydemo} --world missing.ylv)
  expect(1 err "nothere" ${ydemo} --data nothere)
  expect(1 err "afile" ${ydemo} --data afile)
  expect(2 err "--size" ${ydemo} --size 100000x100000)
  expect(2 err "--size" ${ydemo} --size 20000x20000)
  expect(2 err "--frames" ${ydemo} --frames abc)
  expect(2 err "--frames" ${ydemo} --frames 0)
  expect(2 err "--step" ${ydemo} --step -1)
  expect(2 err "--step" ${ydemo} --step nan)
  expect(2 err "wants a value" ${ydemo} --out)
  # What a wrong argument is: an option it does not have, a word that follows no option, a value
  # out of its range (which the message states), a window side that --size would not take.
  foreach(case "--bogus|ydemo: --bogus: no such option\n"
               "stray|ydemo: stray: not an option \\(every value follows its option\\)\n"
               "--step;4000|ydemo: --step 4000: not a time step in seconds above 0 and at most 3600\n"
               "--step;0|--step 0: not a time step in seconds above 0 and at most 3600"
               "--set;vid_width=0|vid_width is a side of the window, a whole number from 1 to 8192 \\(--size"
               "--set;vid_height=9000|vid_height is a side of the window")
    string(REPLACE "|" ";" case "${case}")
    list(POP_BACK case says)
    expect(2 err "${says}" ${ydemo} ${case})
  endforeach()
  # --help describes every option, not only the synopsis.
  foreach(opt --world --data --camera --size --frames --out --shots --plugin --step --set
              --no-overlay --quiet)
    expect(0 out "\n  ${opt} +[a-z]" ${ydemo} --help)
  endforeach()
  # Output that cannot be written is a failure: the usage, the frame table.
  expect(1 err "ydemo: cannot write on stdout: " sh -c "'${ydemo}' --help >/dev/full")
  expect(1 err "ydemo: cannot write on stdout: " sh -c "'${ydemo}' --frames 1 --size 16x16 --quiet --out full.png >/dev/full")
  # A temporary folder that takes no scratch folder is named, not the data root.
  file(MAKE_DIRECTORY "${WORK}/dataroot")
  expect(1 err "for the data root dataroot: the temporary folder /proc \\(\\$TMPDIR, else /tmp\\) takes no new folder: "
         ${CMAKE_COMMAND} -E env TMPDIR=/proc ${ydemo} --data dataroot)
endif()
if(NOT "${WORK}" MATCHES "^/proc")
  file(REMOVE_RECURSE "${WORK}")
endif()
