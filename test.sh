#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
# Then builds the component library alone with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs its tests there, and the
# threaded tests of the library with ThreadSanitizer in build-tsan/, and the
# project-file reader's tests under both sanitizers in build-asan-doc/.
# QB_SKIP_SANITIZE=1 skips the second step.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quenbrook-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
status=0
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900) || status=1

if [ "${QB_SKIP_SANITIZE:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_LIBRARY_ONLY=ON -DQB_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs" --timeout 900) || status=1
  # ThreadSanitizer for the tests that start threads on purpose; only they are built.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_TSAN=ON -DQB_LIBRARY_ONLY=ON -DQB_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target netlib_base_table_thread_test
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/netlib/base/netlib_base_table_thread_test || status=1
  # The project-file reader takes files from anywhere: its tests (damaged and
  # truncated files among them) run under the sanitizers too. Qt's own
  # allocations that live until exit are not ours to report, so no leak check.
  cmake -S . -B build-asan-doc -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_BENCH=OFF >/dev/null
  cmake --build build-asan-doc -j "$jobs" --target document_projectfile_test qbtool
  (export QUENBROOK_HOME="$PWD/data" QB_QBTOOL="$PWD/build-asan-doc/tools/qbtool"
   ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
     build-asan-doc/tests/document/document_projectfile_test) || status=1
fi
exit $status
