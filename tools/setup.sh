#!/bin/sh
# Installs what the build and the tests need on a Debian machine, and only
# what is missing: apt-get runs only when dpkg reports a package absent.
# Works as root, or through sudo when it is there.
set -eu

PACKAGES="
cmake
make
g++
clang
libclang-rt-14-dev
libgtest-dev
libbenchmark-dev
googletest
g++-mingw-w64-x86-64-posix
mingw-w64-tools
wine64
xvfb
xauth
python3
python3-pil
dpkg-dev
nasm
libtiff-dev
libjpeg62-turbo-dev
libpng-dev
libgif-dev
zlib1g-dev
libz-mingw-w64-dev
"

missing=""
for p in $PACKAGES; do
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "setup: missing packages:$missing; not root and no sudo" >&2
  exit 1
fi

echo "setup: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
