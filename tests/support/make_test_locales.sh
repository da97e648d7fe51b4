#!/usr/bin/env bash
# Makes the locales the tests run under (de_DE.UTF-8, tr_TR.UTF-8, ...) that
# this machine does not have installed: compiled by localedef from the
# `locales` package's sources into a folder of the tests' own, which the
# test programs then name in LOCPATH (tests/TestEnvironment.cpp). A locale
# the system has (`locale -a`) is used as it is; one made before is kept.
# Arguments: the folder, then the locales.
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
installed=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-')
for name in "$@"; do
  # locale -a writes de_DE.UTF-8 as de_DE.utf8.
  short=$(printf '%s' "$name" | tr 'A-Z' 'a-z' | tr -d '-')
  if grep -qx "$short" <<<"$installed"; then
    echo "$name: installed on this system"
    continue
  fi
  if [ -f "$dir/$name/LC_NUMERIC" ] && [ -f "$dir/$name/LC_CTYPE" ]; then
    echo "$name: made before in $dir"
    continue
  fi
  source=${name%%.*}
  charmap=${name#*.}
  if ! command -v localedef >/dev/null || [ ! -f "/usr/share/i18n/locales/$source" ]; then
    echo "$name: neither installed nor can it be made (localedef and the locales package are needed)" >&2
    exit 1
  fi
  # Made beside its place and moved there whole, so a test never sees half a locale.
  rm -rf "$dir/$name.part"
  localedef -i "$source" -f "$charmap" "$dir/$name.part" 2>&1 | grep -v '^$' || true
  [ -f "$dir/$name.part/LC_NUMERIC" ] || { echo "$name: localedef made nothing" >&2; exit 1; }
  rm -rf "${dir:?}/$name"
  mv "$dir/$name.part" "$dir/$name"
  echo "$name: made in $dir"
done
