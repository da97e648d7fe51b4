#!/usr/bin/env bash
# Starts the launcher on a virtual X server, waits for its window, saves a
# screenshot and closes it. Arguments: launcher binary, data folder, screenshot.
set -euo pipefail
launcher=$1 data=$2 shot=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/quenbrook"
# The start-up update check asks a closed local port, never the network.
printf '[Settings]\nlanguage=%s\nUpdateServer=127.0.0.1:1\n' "${LAUNCHER_LANGUAGE:-2057}" > "$home/config/quenbrook/quenbrookweb Designer.ini"
export XDG_CONFIG_HOME="$home/config" HOME="$home" QUENBROOK_HOME="$data"
unset QT_QPA_PLATFORM
timeout 60 xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  "$0" & pid=$!
  for i in $(seq 1 100); do
    win=$(xdotool search --name "^quenbrookweb$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then echo "no launcher window"; kill $pid; exit 1; fi
  sleep 1
  geometry=$(xdotool getwindowgeometry "$win")
  echo "$geometry"
  import -window root "$1"
  kill -0 $pid || { echo "launcher ended early"; exit 1; }
  kill $pid; wait $pid || true
  echo "$geometry" | grep -q "462x425"
' "$launcher" "$shot"
