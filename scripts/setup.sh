#!/usr/bin/env bash
# Installs the Debian packages the whole suite needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev qt6-base-dev libx11-dev libqpdf-dev
  # outside tools the programs start
  ghostscript pdftk-java poppler-utils
  # display, clipboard and fonts for the window and clipboard tests
  xvfb xauth xclip xsel x11-utils fonts-ipafont-gothic imagemagick
  # fixtures and benchmarks; the print queue's socket backend as a real client of veltrani
  groff netcat-openbsd python3 cups mupdf-tools
  # the Debian package: CPack's dependency scan (dpkg-shlibdeps, file) and the package test
  dpkg-dev file lintian man-db
)

run_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  run_root apt-get update -q
  run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
