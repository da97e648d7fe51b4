#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
# The tests of the component library, the burning engine and the model
# (platform, pages, document) are built and run with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (those whose checks differ with the
# build in build/ too), and the threaded tests of the
# library with ThreadSanitizer in build-tsan/, and the library's fuzz targets
# built with clang in build-fuzz/ and run a few seconds each.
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

if [ "${QB_SKIP_SANITIZE:-0}" != "1" ]; then
  # Library and model again with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
  cmake -S . -B build-asan -G Ninja -DQB_LEAN_BUILD=ON -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_MODEL_ONLY=$([ "${QB_SANITIZE_ALL:-0}" = 1 ] && echo OFF || echo ON) -DQB_LIBRARY_ONLY=OFF -DQB_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  # What the C library itself keeps when a test loads a locale of the build's
  # own folder is no leak of ours (tests/support/lsan.supp).
  lsan_supp="$PWD/tests/support/lsan.supp"
  # The picture harness's mutants are the same files in both runs: the
  # outside readers' verdicts on them, kept in build/, are not made again.
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS=suppressions="$lsan_supp" QB_PICTURE_VERDICTS="$PWD/build/picture-verdicts" \
     ctest --output-on-failure -j "$test_jobs" --timeout 1800 -LE long) || { status=1; failed_runs="$failed_runs build-asan"; }
  # ThreadSanitizer for the tests that start threads on purpose; only they are built.
  cmake -S . -B build-tsan -G Ninja -DQB_LEAN_BUILD=ON -DCMAKE_BUILD_TYPE=Debug -DQB_TSAN=ON -DQB_LIBRARY_ONLY=ON -DQB_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target netlib_base_table_thread_test netlib_net_test netlib_web_test
  # Name lookups and background uploads run on worker threads. The programs
  # mostly wait on their servers and children, so they run side by side, the
  # web tests (most of the time) split into shards; each log is shown whole
  # when its run ends, not interleaved.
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
fi
# The fuzz targets of the library, built with clang (libFuzzer) and each run a
# few seconds on its seed corpus (tests/fuzz/corpus), so that the fuzz build
# cannot rot unseen; the long runs are done by hand (tests/fuzz/CMakeLists.txt).
# QB_SKIP_FUZZ=1 skips this step.
if [ "${QB_SKIP_FUZZ:-0}" != "1" ]; then
  if CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DQB_LEAN_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DQB_FUZZ=ON -DQB_LIBRARY_ONLY=ON -DQB_BENCH=OFF >/dev/null &&
     cmake --build build-fuzz -j "$jobs" --target fuzz_targets; then
    bash tools/fuzz_briefly.sh build-fuzz 5 "$jobs" || { status=1; failed_runs="$failed_runs fuzz"; }
  else
    status=1; failed_runs="$failed_runs fuzz-build"
  fi
fi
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
