#!/usr/bin/env bash
# Runs a test binary on a virtual X server (Xvfb) with the openbox window
# manager, as a desktop user runs the program. The window manager's process id
# is in QB_WM_PID, so a test can see what the program costs it.
# Arguments: the test binary and its own arguments.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" HOME="$home"
unset QT_QPA_PLATFORM
timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  openbox >/dev/null 2>&1 & wm=$!
  for i in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  QB_WM_PID=$wm QT_QPA_PLATFORM=xcb "$@"; rc=$?
  kill $wm 2>/dev/null || true
  exit $rc
' bash "$@"
