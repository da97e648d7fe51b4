#!/usr/bin/env bash
# Installs what is missing, builds the designer in build/ and starts it on the
# data shipped in data/. Arguments go to the designer, e.g. ./run.sh /kalender;
# ./run.sh --launcher starts the launcher instead.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quenbrook-ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quenbrook quenbrook_starten
export QUENBROOK_HOME="$PWD/data"
if [ "${1:-}" = "--launcher" ]; then
  exec build/app/quenbrook_starten
fi
exec build/app/quenbrook "$@"
