#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
# One package a line, so that parallel changes merge cleanly.
PKGS=(
  cmake
  g++
  ninja-build
  ccache
  pkg-config
  python3
  qt6-base-dev
  libgl-dev
  libgtest-dev
  googletest
  libgmock-dev
  libbenchmark-dev
  libtinyxml2-dev
  zlib1g-dev
  libbz2-dev
  libtommath-dev
  libssl-dev
  libcurl4-openssl-dev
  libjpeg-dev
  libturbojpeg0-dev
  libpng-dev
  qt6-image-formats-plugins
  libvips-tools
  fonts-liberation
  fonts-dejavu-core
  fonts-dejavu-extra
  ncal
  python3-dateutil
  zip
  unzip
  bzip2
  gzip
  openssl
  gnutls-bin
  openssh-server
  coreutils
  locales
  libjpeg-turbo-progs
  pngcheck
  python3-pil
  nettle-bin
  nettle-dev
  imagemagick
  xvfb
  xdotool
  sharutils
  python3-cryptography-vectors
  genisoimage
  xorriso
  dumpet
  udftools
  p7zip-full
  libxml2-utils
  p7zip-full
  publicsuffix
  dante-server
  nginx-light
  tinyproxy-bin
  ca-certificates
  poppler-utils
  img2pdf
  qpdf
  unrtf
  python3-pyftpdlib
  qt6-webengine-dev
  shared-mime-info
  desktop-file-utils
  qt6-translations-l10n
  openbox
  x11-utils
  lld
  libdeflate-tools
  clang-14
  time
  libclang-rt-14-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The proxy tests start their own danted on 127.0.0.1; the packaged service
# is not wanted on a build machine.
if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  systemctl disable --now danted.service >/dev/null 2>&1 || true
fi
if pgrep -x danted >/dev/null 2>&1 && [ -x /etc/init.d/danted ]; then
  /etc/init.d/danted stop >/dev/null 2>&1 || true
fi
