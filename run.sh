#!/usr/bin/env bash
# Installs what is missing, builds the designer in build/ and starts it on the
# data shipped in data/. Arguments go to the designer, e.g. ./run.sh /kalender
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quenbrook-ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quenbrook
export QUENBROOK_HOME="$PWD/data"
exec build/app/quenbrook "$@"
