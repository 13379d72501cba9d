# build.sh refuses a call that it cannot carry out as asked, before it builds anything: a word that
# is no command (named), a command followed by words it does not take, a JOBS, a SHUFFLE_SEED or a
# FUZZ_SECONDS out of range. Each prints what is
# wrong and then the usage on stderr, and exits with 2. The programs a build starts are stand-ins
# here (cmake, ctest, dpkg-query, apt-get and sudo first on PATH, each of which only notes that it
# was called and fails), so that a call let through shows as a build begun, never as a run.
#   cmake -DSCRIPT=path/to/build.sh -DWORK=scratch-dir -P BuildScriptArguments.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")
foreach(program cmake ctest dpkg-query apt-get sudo)
  file(WRITE "${WORK}/bin/${program}" "#!/bin/sh\necho \"${program} $*\" >> '${WORK}/begun'\nexit 3\n")
  file(CHMOD "${WORK}/bin/${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

# run(STATUS STREAM PATTERN [VAR=VALUE...] -- WORDS...): build.sh with those words and variables
# exits with STATUS, STREAM ("out" or "err") matches PATTERN, and no build began. The words '' stand
# for one empty word, which a list cannot hold.
function(run status stream pattern)
  list(FIND ARGN "--" split)
  list(SUBLIST ARGN 0 ${split} variables)
  list(REMOVE_AT ARGN 0 ${split})
  set(words ${ARGN})
  set(call env "PATH=${WORK}/bin:$ENV{PATH}" ${variables} bash "${SCRIPT}")
  if(words STREQUAL "''")
    execute_process(COMMAND ${call} "" RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  else()
    execute_process(COMMAND ${call} ${words} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err
                    TIMEOUT 60)
  endif()
  string(REPLACE ";" " " shown "${variables} build.sh ${words}")
  if(EXISTS "${WORK}/begun")
    file(READ "${WORK}/begun" begun)
    file(REMOVE "${WORK}/begun")
    message(SEND_ERROR "${shown}: began a build (${begun})")
  elseif(NOT "${got}" STREQUAL "${status}")
    message(SEND_ERROR "${shown}: exit ${got}, expected ${status}\nstdout: ${out}\nstderr: ${err}")
  elseif(NOT "${${stream}}" MATCHES "${pattern}")
    message(SEND_ERROR "${shown}: std${stream} does not match '${pattern}'\nstdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

set(usage "\n  ./build.sh demo ")
run(0 out "^Builds and runs.*${usage}" -- --help)
run(2 err "^Builds and runs.*${usage}" --)
foreach(case "test;--help|'test' takes no further words: --help"
             "demo;extra|'demo' takes no further words: extra"
             "sanitize;a;b|'sanitize' takes no further words: a b"
             "bogus|'bogus': not a command \\(demo, test, sanitize, fuzz, bench or --help\\)"
             "DEMO|'DEMO': not a command"
             "help|'help': not a command"
             "''|'': an empty word, not a command"
             "bogus;test|'bogus': not a command"
             "JOBS=0;--;demo|JOBS=0: not a whole number of cores from 1 to 9999"
             "JOBS=abc;--;test|JOBS=abc: not a whole number"
             "JOBS=-2;--;fuzz|JOBS=-2: not a whole number"
             "JOBS=10000;--;bench|JOBS=10000: not a whole number"
             "SHUFFLE_SEED=0;--;test|SHUFFLE_SEED=0: not a whole number from 1 to 99999"
             "SHUFFLE_SEED=100000;--;sanitize|SHUFFLE_SEED=100000: not a whole number"
             "SHUFFLE_SEED=7x;--;test|SHUFFLE_SEED=7x: not a whole number"
             "FUZZ_SECONDS=abc;--;fuzz|FUZZ_SECONDS=abc: not a whole number of seconds from 1 to 86400"
             "FUZZ_SECONDS=0;--;fuzz|FUZZ_SECONDS=0: not a whole number"
             "FUZZ_SECONDS=86401;--;fuzz|FUZZ_SECONDS=86401: not a whole number"
             "FUZZ_SECONDS=-5;--;test|FUZZ_SECONDS=-5: not a whole number")
  string(REPLACE "|" ";" case "${case}")
  list(POP_BACK case says)
  list(FIND case "--" split)
  if(split LESS 0)
    list(PREPEND case "--")
  endif()
  if(NOT says MATCHES "^\\^")
    set(says "^build.sh: ${says}[^\n]*\n")
  endif()
  run(2 err "${says}.*${usage}" ${case})
endforeach()
file(REMOVE_RECURSE "${WORK}")
