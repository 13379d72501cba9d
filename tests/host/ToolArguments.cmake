# Each command-line tool prints its usage for --help (stdout, exit 0), names a wrong argument before
# its usage (stderr, exit 2), names the file or folder of a failure with the system's reason (exit
# 1), leaves no part of an output it could not finish, and never aborts or turns a mistake into
# output.
#   cmake -DTOOL=name -DBIN=build-dir -DSOURCE=source-dir -DWORK=scratch-dir -P ToolArguments.cmake
# The tools are named by variables of their names: the tool checks below compare names, not
# the variables' values.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ydemo "${BIN}/Host/ydemo")
foreach(t ycorpus ysamplemodels yfontgen ydefaultpacks ysampleworld)
  set(${t} "${BIN}/tools/${t}")
endforeach()
foreach(t yworld ymodel yeffect ypack yimage)
  set(${t} "${BIN}/frontends/${t}")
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

# Every tool: --help, and an option it does not have, named before the usage.
expect(0 out "usage: ${TOOL}" "${${TOOL}}" --help)
expect(2 err "^${TOOL}: [^\n]*--bogus[^\n]*\nusage: ${TOOL}" "${${TOOL}}" --bogus)

# absent(NAME): a mistake turned into no output in the working folder.
function(absent name)
  if(EXISTS "${WORK}/${name}")
    message(SEND_ERROR "${TOOL} wrote ${name}")
  endif()
endfunction()
absent(--help)
absent(--bogus)

# An empty path (an unset shell variable gives one) is refused by the name of its option or of its
# argument in the usage, before anything is read or written (through the shell, which keeps an
# empty argument). The demo's values are checked below.
foreach(case "ycorpus|''|DIR" "ysamplemodels|''|DIR" "ydefaultpacks|''|OUTDIR" "yfontgen|''|OUTDIR"
             "yfontgen|out ''|TTFDIR" "ysampleworld|''|FILE.ylv" "ysampleworld|--textures '' out.ylv|--textures"
             "ysampleworld|--terrains '' out.ylv|--terrains" "ysampleworld|--second '' out.ylv|--second"
             "yworld|''|FILE.ylv" "yworld|--effectors '' out.ylv|--effectors" "ymodel|''|FILE.ymm or FILE.ymd"
             "yeffect|''|EFFECTORDIR" "yeffect|--textures '' out|--textures" "yeffect|--hw GF3 out ''|HARDWAREDIR"
             "ypack|create '' afile|OUT" "ypack|create out --lzss ''|FILE" "ypack|list ''|PACK"
             "ypack|extract '' name out|PACK" "ypack|extract afile name ''|OUT" "yimage|'' out|IN"
             "yimage|afile ''|OUT.png" "yimage|--compare '' afile|A.png" "yimage|--compare afile afile ''|DIFF.png")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 tool)
  list(GET case 1 args)
  list(GET case 2 says)
  if(tool STREQUAL TOOL)
    expect(2 err "^${TOOL}: ${says} '': an empty path names no file or folder\nusage: ${TOOL}"
           sh -c "'${${TOOL}}' ${args}")
  endif()
endforeach()
absent(out)
absent(out.ylv)

# A file to read that is not a regular one, a FIFO or a device (/dev/zero, or a link to it under a
# name the tool takes), is named by its kind at once, with exit status 1: never opened, so that no
# tool waits for a writer to the FIFO or reads the device without end. Each answers in well under a
# second; the limit leaves room for a sanitizer build on a loaded machine, and still ends a wait.
execute_process(COMMAND mkfifo pipe.ylv pipe.ymm WORKING_DIRECTORY "${WORK}")
foreach(dir fontpipe fontzero effpipe effzero)
  file(MAKE_DIRECTORY "${WORK}/${dir}")
endforeach()
execute_process(COMMAND mkfifo fontpipe/DejaVuSans.ttf effpipe/Pipe.yes WORKING_DIRECTORY "${WORK}")
foreach(link zero.ylv zero.ymm fontzero/DejaVuSans.ttf effzero/Zero.yes)
  file(CREATE_LINK /dev/zero "${WORK}/${link}" SYMBOLIC)
endforeach()
set(kind "(a FIFO|a character device), not a regular file")
foreach(case "ypack|create out.ypk pipe.ylv" "ypack|create out.ypk afile /dev/zero" "ypack|list pipe.ylv"
             "ypack|list /dev/zero" "ypack|extract pipe.ylv name out.bin" "ypack|extract /dev/zero name out.bin"
             "yimage|pipe.ylv out.png" "yimage|/dev/zero out.png" "yimage|--compare pipe.ylv afile"
             "yimage|--compare /dev/zero afile" "ymodel|pipe.ymm" "ymodel|zero.ymm" "yworld|pipe.ylv"
             "yworld|zero.ylv" "yfontgen|out fontpipe" "yfontgen|out fontzero" "yeffect|effpipe" "yeffect|effzero"
             "ydemo|--world pipe.ylv" "ydemo|--world zero.ylv" "ydemo|--plugin pipe.ylv" "ydemo|--plugin /dev/zero")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 tool)
  list(GET case 1 args)
  if(tool STREQUAL TOOL)
    separate_arguments(args)
    execute_process(COMMAND ${${TOOL}} ${args} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE got
                    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 5)
    if(TOOL STREQUAL "yeffect")
      set(says "yeffect: eff[a-z]+/[A-Za-z]+.yes: not checked \\(${kind}\\)\n")
    else()
      set(says "^${TOOL}: [^\n]*(pipe|zero)[^\n:]*: ${kind}\n")
    endif()
    if(NOT got STREQUAL "1" OR NOT err MATCHES "${says}")
      message(SEND_ERROR "${TOOL} ${args}: exit ${got}, expected 1 at once, and '${says}'\nstderr: ${err}")
    endif()
  endif()
endforeach()
absent(out)
absent(out.ypk)
absent(out.bin)
absent(out.png)

# Writes that fail. full(PATTERN command...): under a limit of 512 bytes on the size of a file, whose
# signal the tool itself must keep from ending it, the command exits with 1 and stderr matches
# PATTERN, which names the file and the system's reason.
function(full pattern)
  # (Lines, not semicolons, which would split the script as a CMake list.)
  expect(1 err "${pattern}" sh -c "ulimit -f 1\nexec \"$@\"" sh ${ARGN})
endfunction()
# bare(DIR): a failed output left nothing in DIR of the working folder, no temporary either.
function(bare dir)
  file(GLOB_RECURSE left LIST_DIRECTORIES true "${WORK}/${dir}/*")
  if(left)
    message(SEND_ERROR "${TOOL} left ${left}")
  endif()
endfunction()
# untouched(NAME): a file that a failed write did not replace, and no temporary beside it.
file(WRITE "${WORK}/old.bin" "before\n")
function(untouched name)
  file(READ "${WORK}/${name}" kept)
  file(GLOB parts "${WORK}/.yelvar-*")
  if(NOT kept STREQUAL "before\n" OR parts)
    message(SEND_ERROR "${TOOL} cut ${name} (now '${kept}') or left ${parts}")
  endif()
endfunction()
# Output on stdout that cannot be written fails too. tofull(command...): stdout on /dev/full.
function(tofull)
  expect(1 err "^${TOOL}: cannot write on stdout: No space left on device\n$"
         sh -c "exec \"$@\" > /dev/full" sh ${ARGN})
endfunction()

# Permissions do not hold for root, who runs the tests in CI: `unprivileged` is the command that
# runs what follows it as the user nobody there (empty for another user), and `have_unprivileged`
# says whether such a run can start the tool at all (the build must be readable by everyone).
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(unprivileged)
if(uid STREQUAL "0")
  set(unprivileged setpriv --reuid=65534 --regid=65534 --clear-groups --)
endif()
execute_process(COMMAND ${unprivileged} "${${TOOL}}" --help WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE got OUTPUT_QUIET ERROR_QUIET)
set(have_unprivileged FALSE)
if(got EQUAL 0)
  set(have_unprivileged TRUE)
elseif(TOOL MATCHES "^(ypack|ydemo)$")
  message(STATUS "${TOOL}: the unreadable cases skipped: ${unprivileged} ${TOOL} --help gave ${got}")
endif()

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
  expect(1 err "ycorpus: cannot create the folder afile \\(Not a directory\\)" ${ycorpus} afile)
  expect(2 err "ycorpus: 'b': one argument too many\n" ${ycorpus} a b)
  # The files written before the one that failed go too.
  full("ycorpus: cannot write corpus/[^ ]+ \\(File too large\\)" ${ycorpus} corpus)
  bare(corpus)
  expect(0 out "" ${ycorpus} corpus)
  if(NOT EXISTS "${WORK}/corpus/pack/lzss.ypk")
    message(SEND_ERROR "ycorpus wrote no corpus")
  endif()
elseif(TOOL MATCHES "^(ysamplemodels|yfontgen|ydefaultpacks)$")
  expect(1 err "${nodir}" ${${TOOL}} ${nodir})
  expect(1 err "${TOOL}: cannot create the folder afile[^ ]* \\(Not a directory\\)" ${${TOOL}} afile)
  if(TOOL STREQUAL "yfontgen")
    # Fonts that cannot be read leave no half-made output, and are named with the reason.
    expect(1 err "^yfontgen: no font folder nothere \\(No such file or directory\\)\n$" ${yfontgen} out nothere)
    file(MAKE_DIRECTORY "${WORK}/fonts")
    expect(1 err "^yfontgen: fonts/DejaVuSans.ttf: No such file or directory\n$" ${yfontgen} out fonts)
    execute_process(COMMAND head -c 20000 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
                    OUTPUT_FILE "${WORK}/fonts/DejaVuSans.ttf")
    expect(1 err "cannot read fonts/DejaVuSans.ttf \\(FreeType: unknown file format\\)\n$" ${yfontgen} out fonts)
    if(have_unprivileged)
      file(CHMOD "${WORK}/fonts/DejaVuSans.ttf" PERMISSIONS OWNER_READ)
      expect(1 err "yfontgen: fonts/DejaVuSans.ttf: Permission denied\n$" ${unprivileged} ${yfontgen} out fonts)
    endif()
    absent(out)
  endif()
  expect(2 err "no [A-Z]+ given\nusage" ${${TOOL}})
  full("${TOOL}: cannot write out/[^ ]+ \\(File too large\\)" ${${TOOL}} out)
  bare(out)
  absent(out)
elseif(TOOL STREQUAL "ysampleworld")
  expect(1 err "${nodir}/x.ylv" ${ysampleworld} ${nodir}/x.ylv)
  expect(2 err "usage" ${ysampleworld} --textures)
  expect(2 err "ysampleworld: 'b.ylv': one argument too many\nusage" ${ysampleworld} a.ylv b.ylv)
  absent(a.ylv)
  # A world is a ".ylv" file, as yworld and the demo take it: another name is refused.
  expect(2 err "^ysampleworld: FILE.ylv 'w.txt': not a name ending in .ylv\nusage" ${ysampleworld} w.txt)
  absent(w.txt)
  # The world and what goes with it are one output: it is whole, or none of it is there.
  expect(1 err "cannot write /dev/full \\(No space left on device\\)" ${ysampleworld} /dev/full)
  file(MAKE_DIRECTORY "${WORK}/w")
  foreach(part --textures --terrains --second)
    expect(1 err "ysampleworld: cannot create the folder afile/x[^ ]* \\(Not a directory\\)"
           ${ysampleworld} ${part} afile/x w/sample.ylv)
    bare(w)
    full("ysampleworld: cannot write x/[^ ]+ \\(File too large\\)" ${ysampleworld} ${part} x /dev/null)
    bare(x)
    absent(x)
  endforeach()
  full("ysampleworld: cannot write w/sample.ylv \\(File too large\\)" ${ysampleworld} w/sample.ylv)
  bare(w)
elseif(TOOL STREQUAL "yworld")
  # The loader's reasons are errors, on stderr.
  expect(1 err "missing.ylv> not found.*\nyworld: missing.ylv: No such file or directory\n" ${yworld} missing.ylv)
  # A world is a ".ylv" file: a pack of another name, or a folder, is named, not loaded in silence.
  file(COPY_FILE "${BIN}/data/Worlds/sample.ylv" "${WORK}/sample.ypk")
  expect(2 err "^yworld: sample.ypk: not a world file \\(.ylv\\)\nusage" ${yworld} sample.ypk)
  expect(2 err "^yworld: afile: not a world file" ${yworld} afile)
  file(MAKE_DIRECTORY "${WORK}/folder.ylv")
  expect(1 err "^yworld: folder.ylv is a folder, not a world file\n$" ${yworld} folder.ylv)
  expect(1 err "yworld: no effector folder afile \\(Not a directory\\)" ${yworld} --effectors afile x.ylv)
  expect(1 err "nothere" ${yworld} --effectors nothere missing.ylv)
  expect(2 err "yworld: 'b.ylv': one argument too many\nusage" ${yworld} a.ylv b.ylv)
  expect(2 err "yworld: --effectors: wants a folder\nusage" ${yworld} a.ylv --effectors)
  # A world without its tree is refused by the load, naming the lump.
  without_lump(SNodes nonodes.ylv)
  expect(1 err "no SNodes lump in resource <[^>]*nonodes.ylv>" ${yworld} nonodes.ylv)
  tofull(${yworld} ${BIN}/data/Worlds/sample.ylv)
elseif(TOOL STREQUAL "ymodel")
  # A model that cannot be read: the system's reason after the loader's lines, as yworld gives it.
  expect(1 err "missing.ymm> not found.*\nymodel: missing.ymm: No such file or directory\n$" ${ymodel} missing.ymm)
  if(have_unprivileged)
    file(COPY_FILE "${BIN}/data/Models/sample.ymd" "${WORK}/secret.ymd")
    file(CHMOD "${WORK}/secret.ymd" PERMISSIONS OWNER_READ)
    expect(1 err "secret.ymd> not found.*\nymodel: secret.ymd: Permission denied\n$" ${unprivileged} ${ymodel} secret.ymd)
  endif()
  expect(2 err "ymodel: 'b.ymm': one argument too many\nusage" ${ymodel} a.ymm b.ymm)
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
  expect(1 err "not found\n.*junk.ymm: .+" ${ymodel} junk.ymm)
  tofull(${ymodel} ${BIN}/data/Models/sample.ymd)
elseif(TOOL STREQUAL "yeffect")
  expect(1 err "^yeffect: no directory 'nothere' \\(No such file or directory\\)\n$" ${yeffect} nothere)
  expect(1 err "^yeffect: no directory 'afile' \\(Not a directory\\)\n$" ${yeffect} afile)
  # A script that the renderer does not read, or reads only in part, is named with the reason, and
  # fails the run; the scripts beside it are checked.
  set(good ".StartScript\nVersion = 1.0\n.Effector 'Plain'\n{\n}\n.EndScript\n")
  foreach(case "Empty.yes||not checked \\(empty\\)"
               "NoStart.yes|.Effector 'Lost'\n{\n}\n|holds no .StartScript: the renderer reads none of it"
               "Cut.yes|.StartScript\n.Effector 'Whole'\n{\n}\n// the next one is cut\n.Effector 'Cut'\n{\n  Layer\n  {\n|cut off: the braces opened at line 7 for effector 'Cut' are never closed")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 text)
    list(GET case 2 says)
    file(REMOVE_RECURSE "${WORK}/scripts")
    file(WRITE "${WORK}/scripts/Good.yes" "${good}")
    file(WRITE "${WORK}/scripts/sub/${name}" "${text}")
    expect(1 err "yeffect: scripts/sub/${name}: ${says}\n" ${yeffect} scripts)
    expect(1 out "Effector 'Plain'" ${yeffect} scripts)
  endforeach()
  file(REMOVE_RECURSE "${WORK}/scripts")
  file(WRITE "${WORK}/scripts/Good.yes" "${good}")
  expect(0 out "Effector 'Plain'" ${yeffect} scripts)
  file(CREATE_LINK nowhere.yes "${WORK}/scripts/Gone.yes" SYMBOLIC)
  expect(1 err "yeffect: scripts/Gone.yes: not checked \\(No such file or directory\\)\n" ${yeffect} scripts)
  file(REMOVE "${WORK}/scripts/Gone.yes")
  if(have_unprivileged)
    file(WRITE "${WORK}/scripts/Secret.yes" "${good}")
    file(CHMOD "${WORK}/scripts/Secret.yes" PERMISSIONS OWNER_READ)
    expect(1 err "yeffect: scripts/Secret.yes: not checked \\(Permission denied\\)\n"
           ${unprivileged} ${yeffect} scripts)
    file(REMOVE "${WORK}/scripts/Secret.yes")
  endif()
  # What is not a regular file is named by its kind, and never opened: a FIFO would wait for a
  # writer. A folder named as a script is read as a folder, its scripts checked.
  file(MAKE_DIRECTORY "${WORK}/scripts/Sub.yes")
  string(REPLACE "Plain" "Inner" inner "${good}")
  file(WRITE "${WORK}/scripts/Sub.yes/Inner.yes" "${inner}")
  execute_process(COMMAND mkfifo "${WORK}/scripts/Pipe.yes")
  expect(1 err "^yeffect: scripts/Sub.yes: a folder, not a regular file \\(the scripts in it are checked\\)\nyeffect: scripts/Pipe.yes: not checked \\(a FIFO, not a regular file\\)\n$"
         ${yeffect} scripts)
  expect(1 out "Effector 'Inner' \\(Sub.yes/Inner.yes, common\\)" ${yeffect} scripts)
  file(REMOVE_RECURSE "${WORK}/scripts/Sub.yes" "${WORK}/scripts/Pipe.yes")
  expect(1 err "${long}.* is longer than 259" ${yeffect} "${WORK}/${long}")
  expect(2 err "yeffect: -hw: wants GF2 or GF3\nusage" ${yeffect} -hw)
  expect(2 err "yeffect: unknown hardware profile 'GF9'\nusage" ${yeffect} --hw GF9 dir)
  tofull(${yeffect} ${SOURCE}/data/Effectors)
elseif(TOOL STREQUAL "ypack")
  # The reader's words, then the system's reason on a line of its own.
  file(MAKE_DIRECTORY "${WORK}/afolder")
  foreach(case "missing.ypk|Can't open for read resource file <missing.ypk>\nypack: missing.ypk: No such file or directory"
               "afolder|Error read header in resource file <afolder>\nypack: afolder: Is a directory")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 pack)
    list(GET case 1 says)
    expect(1 err "${says}\n$" ${ypack} list ${pack})
    expect(1 err "${says}\n$" ${ypack} extract ${pack} lump out.bin)
  endforeach()
  # A lump the reader would refuse, or a pack past its 32-bit offsets, is not written (the files
  # are sparse: nothing is read of them).
  file(TOUCH "${WORK}/big.bin")
  execute_process(COMMAND truncate -s 268435457 big.bin WORKING_DIRECTORY "${WORK}")
  expect(1 err "^ypack: big.bin: 268435457 bytes, more than the 268435456 an LZSS lump unpacks to \\(store it without --lzss\\)\n$"
         ${ypack} create out.ypk --lzss afile big.bin)
  execute_process(COMMAND truncate -s 2147483600 big.bin WORKING_DIRECTORY "${WORK}")
  expect(1 err "^ypack: big.bin: the pack passes 2147483647 bytes, the most its offsets reach\n$"
         ${ypack} create out.ypk afile big.bin)
  file(REMOVE "${WORK}/big.bin")
  absent(out.ypk)
  # A file of /proc is the system's: written in place, as the shell's > writes it, with the reason
  # the system gives (root may open /proc/version for writing, another user may not).
  expect(1 err "^ypack: cannot write /proc/version \\((Input/output error|Permission denied)\\)\n$"
         ${ypack} create /proc/version afile)
  # Each mistake named before the usage.
  foreach(case "bogus missing.ypk|'bogus': no such command" "list|list: no PACK given"
               "list --bogus|--bogus: no such option" "list a.ypk b|'b': one argument too many"
               "create out.ypk|create: no FILE given" "create out.ypk --lzss|create: no FILE given"
               "create out.ypk afile --lzss|--lzss: goes right after OUT"
               "extract a.ypk name|extract: wants PACK NAME OUT")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 args)
    list(GET case 1 says)
    separate_arguments(args)
    expect(2 err "^ypack: ${says}[^\n]*\nusage: ypack" ${ypack} ${args})
  endforeach()
  absent(out.ypk)
  # A pack or a lump that cannot be written whole is not there at all, and an older file of its
  # name stays as it was.
  set(world ${BIN}/data/Worlds/sample.ylv)
  full("ypack: cannot write old.bin \\(File too large\\)" ${ypack} create old.bin ${world})
  untouched(old.bin)
  full("ypack: cannot write old.bin \\(File too large\\)" ${ypack} extract ${world} SLighting old.bin)
  untouched(old.bin)
  expect(1 err "ypack: cannot write /dev/full \\(No space left on device\\)" ${ypack} create /dev/full ${world})
  expect(1 err "ypack: cannot write afile/out.ypk \\(Not a directory\\)" ${ypack} create afile/out.ypk ${world})
  tofull(${ypack} list ${world})
  # What cannot be read is named with the system's reason; two lumps that the renderer would find
  # by one name (cut to 63 characters, any case) are refused, naming both.
  file(WRITE "${WORK}/a.txt" "a")
  file(WRITE "${WORK}/A.TXT" "b")
  string(REPEAT "n" 63 name63)
  file(WRITE "${WORK}/${name63}1" "1")
  file(WRITE "${WORK}/${name63}2" "2")
  foreach(case "afolder|ypack: cannot read afolder \\(Is a directory\\)"
               "a.txt a.txt|ypack: a.txt and a.txt make two lumps of one name <a.txt>"
               "a.txt A.TXT|ypack: a.txt and A.TXT make two lumps of one name <a.txt>"
               "${name63}1 a.txt ${name63}2|ypack: ${name63}1 and ${name63}2 make two lumps of one name <${name63}>")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 files)
    list(GET case 1 says)
    separate_arguments(files)
    expect(1 err "^${says}\n$" ${ypack} create out.ypk ${files})
  endforeach()
  absent(out.ypk)
  if(have_unprivileged)
    file(WRITE "${WORK}/secret.txt" "s")
    file(CHMOD "${WORK}/secret.txt" PERMISSIONS OWNER_READ)
    expect(1 err "^ypack: cannot read secret.txt \\(Permission denied\\)\n$"
           ${unprivileged} ${ypack} create out.ypk secret.txt)
  endif()
  expect(1 err "no lump <nolump> in <${BIN}/data/Worlds/sample.ylv>" ${ypack} extract
         ${BIN}/data/Worlds/sample.ylv nolump out.bin)
  absent(out.bin)
elseif(TOOL STREQUAL "yimage")
  # The loader's words, then the system's reason on a line of its own.
  expect(1 err "<missing.png> \\(error 1: Cannot open file\\)\nyimage: missing.png: No such file or directory\n$"
         ${yimage} missing.png out.png)
  expect(1 err "yimage: missing.png: No such file or directory\n$" ${yimage} --compare missing.png missing.png)
  if(have_unprivileged)
    file(COPY_FILE "${BIN}/data/Textures/Sky/clouds.png" "${WORK}/secret.png")
    file(CHMOD "${WORK}/secret.png" PERMISSIONS OWNER_READ)
    expect(1 err "yimage: secret.png: Permission denied\n$" ${unprivileged} ${yimage} secret.png out.png)
  endif()
  # A picture file larger than the loaders take is named with its size (the file is sparse:
  # nothing is read of it).
  file(TOUCH "${WORK}/big.png")
  execute_process(COMMAND truncate -s 3221225472 big.png WORKING_DIRECTORY "${WORK}")
  expect(1 err "^yimage: can't load image <big.png> \\(error 3: Image larger than the loaders take; a file of 3221225472 bytes: they take at most 2147483632\\)\n$"
         ${yimage} big.png out.png)
  file(REMOVE "${WORK}/big.png")
  # --help anywhere is a question, not an argument.
  expect(0 out "^usage: yimage" ${yimage} a.png out.png --help)
  expect(0 out "^usage: yimage" ${yimage} --compare a.png -h)
  expect(2 err "yimage: --compare: wants two pictures[^\n]*\nusage" ${yimage} --compare a.png)
  expect(2 err "yimage: --bogus: no such option\nusage" ${yimage} --bogus a b)
  expect(2 err "yimage: 'c': one argument too many\nusage" ${yimage} a b c)
  # The mask is a PNG: a third name without .png, most often a tolerance without its option, is
  # refused before anything is read or written.
  foreach(name 8 diff.bmp png)
    expect(2 err "^yimage: DIFF.png '${name}': not a name ending in .png \\(a tolerance goes after --tolerance\\)\nusage"
           ${yimage} --compare missing.png missing.png ${name})
    absent(${name})
  endforeach()
  # The picture is a PNG: another name is refused before anything is read or written (a device is
  # written as it is).
  foreach(name out.jpg out png)
    expect(2 err "^yimage: OUT.png '${name}': not a name ending in .png \\(the picture is written as a PNG\\)\nusage"
           ${yimage} missing.png ${name})
    absent(${name})
  endforeach()
  # An empty tolerance is no tolerance of 0 (through the shell, which keeps an empty argument).
  expect(2 err "yimage: --tolerance '': wants a whole number from 0 to 255\nusage"
         sh -c "'${yimage}' --compare a.png b.png --tolerance ''")
  absent(out.png)
  # A picture or a difference mask that cannot be written whole is not there at all.
  set(clouds ${BIN}/data/Textures/Sky/clouds.png)
  file(COPY_FILE "${WORK}/old.bin" "${WORK}/old.png")
  full("yimage: cannot write old.png \\(File too large\\)" ${yimage} ${clouds} old.png)
  untouched(old.png)
  full("yimage: cannot write old.png \\(File too large\\)" ${yimage} --compare ${clouds}
       ${BIN}/data/Textures/Sky/clouds2.png --tolerance 200 old.png)
  untouched(old.png)
  tofull(${yimage} --compare ${clouds} ${clouds})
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
  expect(1 err "^ydemo: cannot create the folder afile \\(Not a directory\\)\n$" ${ydemo} --shots afile)
  # A plug-in file cut short is refused before the system maps it, naming the segment it cuts.
  execute_process(COMMAND head -c 20000 "${BIN}/RenderDll/libParvane.so" OUTPUT_FILE "${WORK}/cut.so")
  expect(1 err "^ydemo: cannot load cut.so: its segment [0-9]+ \\(bytes [0-9]+ to [0-9]+\\) passes the end of the file \\(20000 bytes\\): the file is cut short\n$"
         ${ydemo} --plugin cut.so)
  # The frames may not replace what the run reads.
  file(COPY_FILE "${BIN}/data/Worlds/sample.ylv" "${WORK}/w.ylv")
  file(CREATE_LINK w.ylv "${WORK}/w.png" SYMBOLIC)
  file(SHA256 "${WORK}/w.ylv" before)
  expect(1 err "^ydemo: cannot write w.png -> w.ylv \\(the same file as the input w.ylv\\)\n$"
         ${ydemo} --world w.ylv --size 16x16 --frames 1 --quiet --out w.png)
  file(SHA256 "${WORK}/w.ylv" after)
  if(NOT before STREQUAL after)
    message(SEND_ERROR "ydemo --world w.ylv --out w.png changed w.ylv")
  endif()
  # A world that does not load: each message on its line, the pack's reason after "not found".
  file(WRITE "${WORK}/empty.ylv" "")
  expect(1 err "not found\n.*empty.ylv: .+" ${ydemo} --world empty.ylv)
  without_lump(SNodes nonodes.ylv)
  expect(1 err "no SNodes lump in resource <[^>]*nonodes.ylv>\n" ${ydemo} --world nonodes.ylv)
  expect(2 err "no console variable NoSuchVariable" ${ydemo} --set NoSuchVariable=1 --frames 1)
  expect(2 err "--set" ${ydemo} --set =1)
  expect(2 err "--world" ${ydemo} --world sample.ymm)
  expect(1 err "missing.ylv" ${ydemo} --world missing.ylv)
  # A world that cannot be read: the system's reason after the loader's. (The user may not write
  # the working folder, which the saved frame's check refuses before the world is read.)
  if(have_unprivileged)
    file(COPY_FILE "${BIN}/data/Worlds/sample.ylv" "${WORK}/secret.ylv")
    file(CHMOD "${WORK}/secret.ylv" PERMISSIONS OWNER_READ)
    expect(1 err "ydemo: the world secret.ylv did not load\n.*\n  [^\n]*secret.ylv: Permission denied\n$"
           ${unprivileged} ${ydemo} --world secret.ylv --size 16x16 --frames 1 --quiet --out /dev/null)
  endif()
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
               "stray|ydemo: 'stray': not an option \\(every value follows its option\\)\n"
               "--out;o.txt|ydemo: --out 'o.txt': not a name ending in .png \\(the frame is written as a PNG\\)\n"
               "--step;4000|ydemo: --step 4000: not a time step in seconds above 0 and at most 3600\n"
               "--step;0|--step 0: not a time step in seconds above 0 and at most 3600"
               "--step;3600.0001|ydemo: --step 3600.0001: not a time step in seconds above 0 and at most 3600\n"
               "--set;vid_width=0|vid_width is a side of the window, a whole number from 1 to 8192 \\(--size"
               "--set;vid_height=9000|vid_height is a side of the window")
    string(REPLACE "|" ";" case "${case}")
    list(POP_BACK case says)
    expect(2 err "${says}" ${ydemo} ${case})
  endforeach()
  # An empty argument (through the shell, which keeps it) is named as one.
  expect(2 err "^ydemo: '': an empty argument, not an option \\(every value follows its option\\)\nusage"
         sh -c "'${ydemo}' ''")
  # --help describes every option, not only the synopsis.
  foreach(opt --world --data --camera --size --frames --out --shots --plugin --step --set
              --no-overlay --quiet)
    expect(0 out "\n  ${opt} +[a-z]" ${ydemo} --help)
  endforeach()
  # Output that cannot be written is a failure: the usage, the frame table.
  expect(1 err "ydemo: cannot write on stdout: " sh -c "'${ydemo}' --help >/dev/full")
  # A run whose report cannot go out leaves none of its outputs, and an older file as it was.
  file(COPY_FILE "${WORK}/old.bin" "${WORK}/old.png")
  expect(1 err "ydemo: cannot write on stdout: " sh -c "'${ydemo}' --frames 1 --size 16x16 --quiet --out old.png >/dev/full")
  untouched(old.png)
  expect(1 err "ydemo: cannot write on stdout: " sh -c "'${ydemo}' --frames 1 --size 16x16 --quiet --out full.png --shots fullshots >/dev/full")
  absent(full.png)
  absent(fullshots)
  # Root writes no frames into another user's folder, which could lead them through its links.
  if(uid STREQUAL "0")
    file(MAKE_DIRECTORY "${WORK}/theirs")
    execute_process(COMMAND chown 65534:65534 "${WORK}/theirs")
    expect(1 err "^ydemo: cannot write into theirs \\(Permission denied: another user's folder \\([^\n]*uid 65534\\), and root writes only into its own\\)\n$"
           ${ydemo} --frames 1 --size 16x16 --quiet --out theirs.png --shots theirs)
    bare(theirs)
    absent(theirs.png)
  endif()
  # A temporary folder that takes no scratch folder is named, not the data root.
  file(MAKE_DIRECTORY "${WORK}/dataroot")
  expect(1 err "for the data root dataroot: the temporary folder /proc \\(\\$TMPDIR, else /tmp\\) takes no new folder: "
         ${CMAKE_COMMAND} -E env TMPDIR=/proc ${ydemo} --data dataroot)
  # Nor one so long that the data's paths under it pass the renderer's limit.
  string(REPEAT "t" 200 longtemp)
  file(MAKE_DIRECTORY "${WORK}/${longtemp}" "${WORK}/dataroot/Textures")
  expect(1 err "for the data root dataroot: the temporary folder [^ ]+/${longtemp} \\(\\$TMPDIR, else /tmp\\) is too long: the data's path [^ ]+ would have [0-9]+ characters, more than the renderer's 259\n$"
         ${CMAKE_COMMAND} -E env TMPDIR=${WORK}/${longtemp} ${ydemo} --data dataroot --size 16x16 --frames 1 --quiet)
  file(GLOB scratch "${WORK}/${longtemp}/*")
  if(scratch)
    message(SEND_ERROR "ydemo left ${scratch}")
  endif()
  # A data root, or a folder of it, that cannot be read is named with the system's reason.
  if(have_unprivileged)
    file(MAKE_DIRECTORY "${WORK}/closedroot" "${WORK}/closedtextures/Textures")
    file(CHMOD "${WORK}/closedroot" "${WORK}/closedtextures/Textures" PERMISSIONS OWNER_READ OWNER_EXECUTE)
    foreach(case "closedroot|the data root closedroot: cannot read closedroot \\(Permission denied\\)"
                 "closedtextures|the data root closedtextures: cannot read closedtextures/Textures \\(Permission denied\\)")
      string(REPLACE "|" ";" case "${case}")
      list(GET case 0 root)
      list(GET case 1 says)
      expect(1 err "ydemo: ${says}\n" ${unprivileged} ${ydemo} --data ${root} --frames 1 --size 16x16 --quiet
             --out /dev/null)
    endforeach()
    file(CHMOD "${WORK}/closedroot" "${WORK}/closedtextures/Textures" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endif()
  # A world that does not load names each of the loader's lines once, also under --quiet.
  foreach(quiet "" --quiet)
    execute_process(COMMAND ${ydemo} --world empty.ylv ${quiet} WORKING_DIRECTORY "${WORK}"
                    OUTPUT_QUIET ERROR_VARIABLE err)
    string(REGEX MATCHALL "empty.ylv> not found" lines "${err}")
    list(LENGTH lines n)
    if(NOT n EQUAL 1)
      message(SEND_ERROR "ydemo --world empty.ylv ${quiet}: the loader's line ${n} times\n${err}")
    endif()
  endforeach()
  # A frame that cannot be written whole is not there at all; the message names it and says why.
  set(small --size 64x48 --frames 1 --step 0.05 --quiet)
  full("ydemo: cannot write old.png \\(File too large\\)" ${ydemo} ${small} --out old.png)
  untouched(old.png)
  full("ydemo: cannot write shots/frame_0000.png \\(File too large\\)" ${ydemo} ${small} --shots shots)
  absent(shots)
  expect(1 err "ydemo: cannot write /dev/full \\(No space left on device\\)" ${ydemo} ${small} --out /dev/full)
endif()
if(NOT "${WORK}" MATCHES "^/proc")
  file(REMOVE_RECURSE "${WORK}")
endif()
