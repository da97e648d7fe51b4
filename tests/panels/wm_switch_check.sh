#!/usr/bin/env bash
# Runs the switch test on a virtual X server with the openbox window manager.
# Argument: the test binary.
set -euo pipefail
test_binary=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" HOME="$home"
unset QT_QPA_PLATFORM
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  openbox >/dev/null 2>&1 & wm=$!
  for i in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  QT_QPA_PLATFORM=xcb "$0"; rc=$?
  kill $wm 2>/dev/null || true
  exit $rc
' "$test_binary"
