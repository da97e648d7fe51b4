#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
# The tests of the component library, the burning engine and the model
# (platform, pages, document) are built and run with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (those whose checks differ with the
# build in build/ too), and the threaded tests of the
# library with ThreadSanitizer in build-tsan/, and the library's fuzz targets
# built with clang in build-fuzz/ and run a few seconds each. Those three
# builds are made while the tests in build/ run, in the idle time they leave.
# QB_SKIP_SANITIZE=1 skips the sanitizer step and runs them all in build/; QB_SANITIZE_ALL=1 takes the widget
# layers into the AddressSanitizer run as well (about twice its build time).
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quenbrook-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc)
# The tests' Python peers use Debian's interpreter: it has the Debian packages
# they import (pyftpdlib), and it starts at once, where a version manager's
# wrapper took seconds per start on a busy machine and the servers' start
# checks ran out.
[ -x /usr/bin/python3 ] && export PATH="/usr/bin:$PATH"

# The library and model tests whose checks are the same in both builds run in
# the sanitizer build alone, where they check more (cmake/quenbrook.cmake,
# qb_test); without that step this build runs them.
sanitized=$([ "${QB_SKIP_SANITIZE:-0}" = 1 ] && echo OFF || echo ON)
cmake -S . -B build -G Ninja -DQB_LEAN_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_MODEL_TESTS_SANITIZED=$sanitized >/dev/null
cmake --build build -j "$jobs"

# The sanitizer and fuzz builds need nothing of the tests in build/: they run
# behind them, one after the other, in the processors' idle time alone (the
# idle scheduling class), for the tests here wait on their servers, windows
# and child processes for part of their time. Each build's output is shown
# when a step waits for it, so that it does not run through the tests' output.
# A build the tests leave no time for runs at full speed once they are done.
later_builds=$(mktemp -d)
run_sanitizers=$([ "${QB_SKIP_SANITIZE:-0}" != 1 ] && echo 1 || echo 0)
run_fuzz=$([ "${QB_SKIP_FUZZ:-0}" != 1 ] && echo 1 || echo 0)
later_build() { # <name> <command>...: one build, its output and status kept
  local name=$1; shift
  local rc=0
  "$@" >"$later_builds/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$later_builds/$name.rc"
}
(
  # Idle class (else the lowest priority): they take no processor time the
  # tests would have. Set before any build starts, so that all inherit it.
  chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null
  if [ "$run_sanitizers" = 1 ]; then
    later_build asan bash -c "cmake -S . -B build-asan -G Ninja -DQB_LEAN_BUILD=ON -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON \
        -DQB_MODEL_ONLY=$([ "${QB_SANITIZE_ALL:-0}" = 1 ] && echo OFF || echo ON) -DQB_LIBRARY_ONLY=OFF -DQB_BENCH=OFF >/dev/null &&
      cmake --build build-asan -j $jobs"
    # ThreadSanitizer for the tests that start threads on purpose; only they are built.
    later_build tsan bash -c "cmake -S . -B build-tsan -G Ninja -DQB_LEAN_BUILD=ON -DCMAKE_BUILD_TYPE=Debug -DQB_TSAN=ON \
        -DQB_LIBRARY_ONLY=ON -DQB_BENCH=OFF >/dev/null &&
      cmake --build build-tsan -j $jobs --target netlib_base_table_thread_test netlib_net_test netlib_web_test"
  fi
  # The fuzz targets of the library, built with clang (libFuzzer).
  if [ "$run_fuzz" = 1 ]; then
    later_build fuzz bash -c "CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DQB_LEAN_BUILD=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON -DQB_LIBRARY_ONLY=ON -DQB_BENCH=OFF >/dev/null &&
      cmake --build build-fuzz -j $jobs --target fuzz_targets"
  fi
) &
later_pid=$!
# The picture harness's mutants are the same files in both runs: the build's
# run makes them (1.3 GB, most of it random bytes) and keeps them for the
# sanitizer's, in a folder of this run's own.
mutants=""
if [ "$run_sanitizers" = 1 ]; then
  mutants="$PWD/build/picture-mutants"
  rm -rf "$mutants" && mkdir -p "$mutants"
  export QB_PICTURE_MUTANTS="$mutants"
fi
trap 'kill "$later_pid" 2>/dev/null || true; rm -rf "$later_builds" ${mutants:+"$mutants"}' EXIT
# Waits for one of those builds, shows its output and gives its status.
wait_build() {
  local name=$1
  while [ ! -e "$later_builds/$name.rc" ]; do
    kill -0 "$later_pid" 2>/dev/null || { echo "the $name build did not run"; return 1; }
    sleep 1
  done
  echo "==== the $name build (made in the processors' idle time)"
  cat "$later_builds/$name.log"
  return "$(cat "$later_builds/$name.rc")"
}

# Many tests wait on their servers, windows and child processes for part of
# their time: as many tests as processors leave the processors idle then, so
# twice as many run at once (QB_TEST_JOBS sets the number).
test_jobs=${QB_TEST_JOBS:-$((jobs * 2))}
status=0
# Tests labelled long (ciphers over 4 GiB inputs) take hours on two cores; they
# run by hand with `ctest -L long` in build/.
(cd build && ctest --output-on-failure -j "$test_jobs" --timeout 900 -LE long) || status=1
failed_runs=""
[ $status = 0 ] || failed_runs="build"

if [ "$run_sanitizers" = 1 ]; then
  # Library and model again with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
  # What the C library itself keeps when a test loads a locale of the build's
  # own folder is no leak of ours (tests/support/lsan.supp).
  lsan_supp="$PWD/tests/support/lsan.supp"
  # The outside readers' verdicts on the harness's mutants, kept in build/,
  # are not made again.
  verdicts="$PWD/build/picture-verdicts"
  if wait_build asan; then
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
       LSAN_OPTIONS=suppressions="$lsan_supp" QB_PICTURE_VERDICTS="$verdicts" \
       ctest --output-on-failure -j "$test_jobs" --timeout 1800 -LE long) || { status=1; failed_runs="$failed_runs build-asan"; }
  else
    status=1; failed_runs="$failed_runs build-asan-build"
  fi
  # Name lookups and background uploads run on worker threads. The programs
  # mostly wait on their servers and children, so they run side by side, the
  # web tests (most of the time) split into shards; each log is shown whole
  # when its run ends, not interleaved.
  if wait_build tsan; then
    tsan_logs=$(mktemp -d)
    tsan_runs=()
    for run in base/netlib_base_table_thread_test:1 net/netlib_net_test:1 web/netlib_web_test:3; do
      t=${run%:*}; shards=${run##*:}
      for ((i = 0; i < shards; i++)); do
        log="$tsan_logs/$(basename "$t").$i.log"
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i TSAN_OPTIONS=halt_on_error=1 \
          build-tsan/tests/netlib/$t >"$log" 2>&1 &
        tsan_runs+=("$!:$t:$i:$log")
      done
    done
    for run in "${tsan_runs[@]}"; do
      IFS=: read -r pid t i log <<<"$run"
      if wait "$pid"; then
        echo "tsan: $t (shard $i): $(grep -E '^\[  PASSED  \]' "$log" || echo passed)"
      else
        cat "$log"; status=1; failed_runs="$failed_runs tsan:$t#$i"
      fi
    done
    rm -rf "$tsan_logs"
  else
    status=1; failed_runs="$failed_runs tsan-build"
  fi
fi
# The fuzz targets, each run a few seconds on its seed corpus
# (tests/fuzz/corpus), so that the fuzz build cannot rot unseen; the long runs
# are done by hand (tests/fuzz/CMakeLists.txt). QB_SKIP_FUZZ=1 skips this step.
if [ "$run_fuzz" = 1 ]; then
  if wait_build fuzz; then
    bash tools/fuzz_briefly.sh build-fuzz 5 "$jobs" || { status=1; failed_runs="$failed_runs fuzz"; }
  else
    status=1; failed_runs="$failed_runs fuzz-build"
  fi
fi
wait "$later_pid" 2>/dev/null || true
# A failure's output scrolls far up in a log this long; repeat what failed at
# the end, where a reader of the log's tail sees it.
if [ $status != 0 ]; then
  echo
  echo "==== what failed: ${failed_runs:-?}"
  for dir in build build-asan; do
    list="$dir/Testing/Temporary/LastTestsFailed.log"
    [[ " $failed_runs " == *" $dir "* && -s "$list" ]] || continue
    echo "== $dir:"; cat "$list"
    cut -d: -f2- "$list" | while read -r name; do
      out=$(awk -v n="$name" '$0 ~ ("Testing: " n "$") {on=1} on {print} on && $0 ~ ("^\"" n "\" end time") {on=0}' \
              "$dir/Testing/Temporary/LastTest.log")
      # A test is a whole program: each failed case's own output, wherever
      # in the run it came, then the program's last lines (its summary, or
      # what it printed before a crash).
      echo "---- $dir: $name (its failed cases)"
      awk '/^\[ RUN      \]/ {buf = $0; next} {buf = buf "\n" $0} /^\[  FAILED  \] .*\([0-9]+ ms\)$/ {print buf; buf = ""}' \
        <<<"$out" | head -300
      echo "---- $dir: $name (last lines of its output)"
      grep -v '^\[       OK \]\|^\[ RUN      \]' <<<"$out" | tail -40
    done
  done
fi
exit $status
