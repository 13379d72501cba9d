#!/usr/bin/env bash
# Builds and runs the project on Debian 12. Installs the Debian packages it needs when they are
# missing (as root, or through sudo).
#
#   ./build.sh demo       build and run the demo
#   ./build.sh test       build and run every test (and each benchmark program once, briefly)
#   ./build.sh sanitize   the test suite under AddressSanitizer and UndefinedBehaviorSanitizer (clang)
#   ./build.sh fuzz       build the fuzz targets (same clang build) and run each briefly on its corpus
#   ./build.sh bench      build and run every benchmark program; fails when one fails
#
# A command takes no further words. JOBS (1 to 9999) bounds the cores it uses,
# SHUFFLE_SEED (1 to 99999) picks the order of the shuffled test runs, and FUZZ_SECONDS
# (1 to 86400) is how long fuzz runs each target.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make libpng-dev libtiff-dev zlib1g-dev libjpeg62-turbo-dev libegl-dev
          libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libbenchmark-dev
          clang libclang-rt-14-dev libfreetype-dev fonts-dejavu-core binutils)
JOBS=${JOBS:-$(nproc)}
SHUFFLE_SEED=${SHUFFLE_SEED:-1214}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
WERROR=OFF
[ "${CI:-}" = "true" ] && WERROR=ON

# The comment lines at the top, without their "# ".
usage() {
  sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
}

# A wrong call: what is wrong, then the usage, on stderr; exit status 2, before anything is built.
wrong() {
  echo "build.sh: $1" >&2
  usage >&2
  exit 2
}

COMMANDS="demo, test, sanitize, fuzz, bench or --help"
case "${1-}" in
  demo|test|sanitize|fuzz|bench|-h|--help) ;;
  # No command at all: the usage says what there is.
  "") [ $# -eq 0 ] || wrong "'': an empty word, not a command ($COMMANDS)" ;;
  *) wrong "'$1': not a command ($COMMANDS)" ;;
esac
[ $# -le 1 ] || wrong "'$1' takes no further words: ${*:2}"
[[ $JOBS =~ ^[1-9][0-9]{0,3}$ ]] || wrong "JOBS=$JOBS: not a whole number of cores from 1 to 9999"
# GoogleTest takes the seed 0 as one drawn from the clock, which no run repeats.
[[ $SHUFFLE_SEED =~ ^[1-9][0-9]{0,4}$ ]] || wrong "SHUFFLE_SEED=$SHUFFLE_SEED: not a whole number from 1 to 99999"
# libFuzzer takes 0 seconds as no limit at all, which no run of the fuzz command means.
[[ $FUZZ_SECONDS =~ ^[1-9][0-9]{0,4}$ ]] && [ "$FUZZ_SECONDS" -le 86400 ] ||
  wrong "FUZZ_SECONDS=$FUZZ_SECONDS: not a whole number of seconds from 1 to 86400"

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure() {  # configure DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYELVAR_WERROR=$WERROR "$@" >/dev/null
}

# One clang build serves the sanitizer run of the tests and the fuzz targets, so CI compiles the
# tree twice, not three times.
configure_asan() {
  # A folder configured for another compiler cannot switch in place: start it afresh.
  if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-asan/CMakeCache.txt; then
    rm -rf build-asan
  fi
  configure build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DYELVAR_SANITIZE=ON -DYELVAR_FUZZ=ON
}

# Each test executable once more as one process, its tests in shuffled order: a test that leans on
# what an earlier one left behind fails here. The seed is fixed so that a failure reproduces with
# the command printed; SHUFFLE_SEED picks another order (1 to 99999). JOBS executables run at a
# time, each with a log of its own.
shuffle_suites() {  # shuffle_suites BUILD_DIR
  local seed=$SHUFFLE_SEED failed=0 n=0 logs t name
  logs=$(mktemp -d)
  for t in "$1"/tests/*_tests; do
    [ -x "$t" ] || continue
    n=$((n + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
    name=${t##*/}
    (if (cd "$1/tests" && "./$name" --gtest_shuffle --gtest_random_seed="$seed") >"$logs/$name.log" 2>&1
     then echo 0; else echo 1; fi >"$logs/$name.status") &
  done
  wait
  for t in "$1"/tests/*_tests; do
    [ -x "$t" ] || continue
    name=${t##*/}
    if [ "$(cat "$logs/$name.status" 2>/dev/null)" != 0 ]; then
      grep -E '^\[  FAILED  \]|Sanitizer|runtime error' "$logs/$name.log" | head -40
      echo "Shuffled run failed: (cd $1/tests && ./$name --gtest_shuffle --gtest_random_seed=$seed)"
      failed=1
    fi
  done
  rm -rf "$logs"
  [ $failed -eq 0 ] && echo "Shuffled runs: $n test executables passed, seed $seed"
  return $failed
}

# The host orders run their players in processes of their own, several at a time, and take the
# longest of the tests: ctest leaves them to the shuffled runs, which take every test anyway.
CTEST_SKIP_ORDERS=(-E 'HostOrder')

case "${1:-}" in
  demo)
    install_packages
    configure build
    cmake --build build -j "$JOBS" --target ydemo
    # The frame goes into the build folder, beside what the build made, not into the checkout.
    ./build/Host/ydemo --out build/ydemo.png
    ;;
  test)
    install_packages
    # The benchmark programs are compiled here too (not run), so a change that breaks one fails.
    configure build -DYELVAR_BENCH=ON
    cmake --build build -j "$JOBS"
    ctest --test-dir build -j "$JOBS" --output-on-failure "${CTEST_SKIP_ORDERS[@]}"
    shuffle_suites build
    ;;
  sanitize)
    install_packages
    configure_asan
    cmake --build build-asan -j "$JOBS"
    # The tests carry the sanitizer settings they need (YELVAR_TEST_ENVIRONMENT,
    # cmake/ProjectOptions.cmake); the shuffled runs below start the executables themselves and
    # take the same ones from here. The leak checker is on: the objects the stand-ins keep on
    # purpose are marked for it where they are made.
    export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1
    export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
    ctest --test-dir build-asan -j "$JOBS" --output-on-failure "${CTEST_SKIP_ORDERS[@]}"
    shuffle_suites build-asan
    ;;
  fuzz)
    install_packages
    configure_asan
    cmake --build build-asan -j "$JOBS" --target fuzz_all
    # JOBS targets at a time, each on a scratch copy of its seed corpus (new inputs go there, so the
    # committed corpus stays as it is) with a log of its own; the names and last lines in order.
    logs=$(mktemp -d)
    for target in build-asan/fuzz/fuzz_*; do
      [ -x "$target" ] || continue
      name=$(basename "$target")
      while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
      mkdir "$logs/$name"
      cp -r "fuzz/corpus/${name#fuzz_}/." "$logs/$name/" 2>/dev/null || true
      # A target's dictionary (its keywords and the values its code branches on), when it has one.
      dict=()
      [ -f "fuzz/dict/${name#fuzz_}.dict" ] && dict=(-dict="fuzz/dict/${name#fuzz_}.dict")
      (if "$target" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "${dict[@]}" \
            "$logs/$name" >"$logs/$name.log" 2>&1
       then echo 0; else echo 1; fi >"$logs/$name.status") &
    done
    wait
    failed=0
    for target in build-asan/fuzz/fuzz_*; do
      [ -x "$target" ] || continue
      name=$(basename "$target")
      echo "== $name"
      if [ "$(cat "$logs/$name.status" 2>/dev/null)" != 0 ]; then
        cat "$logs/$name.log"
        failed=1
      else
        tail -n 1 "$logs/$name.log"
      fi
    done
    rm -rf "$logs"
    exit $failed
    ;;
  bench)
    install_packages
    configure build-bench -DYELVAR_BENCH=ON -DYELVAR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
    cmake --build build-bench -j "$JOBS"
    # Every program runs, also after one that fails; the run fails when any did.
    failed=()
    n=0
    for b in build-bench/bench/bench_*; do
      [ -x "$b" ] || continue
      n=$((n + 1))
      "$b" || failed+=("${b##*/}")
    done
    if [ ${#failed[@]} -ne 0 ]; then
      echo "Benchmark programs that failed (${#failed[@]} of $n): ${failed[*]}"
      exit 1
    fi
    echo "Benchmark programs: $n ran"
    ;;
  -h|--help)
    usage
    ;;
  *)
    # No command given (a wrong one was named above): the usage alone.
    usage >&2
    exit 2
    ;;
esac
