#!/bin/bash
# Builds the codec libraries the format plug-ins link, for Windows, from
# Debian's source packages of the versions installed natively (the -dev
# packages tools/setup.sh installs), with the mingw-w64 toolchain:
#   libjpeg-turbo (static libjpeg), libtiff (static, with zlib and JPEG),
#   libpng (static, with zlib), giflib (static)
# zlib is Debian's libz-mingw-w64-dev.  Sources come through a private apt
# configuration in the build root whose deb-src entries are derived at run
# time from the machine's own apt sources; the machine's own configuration is
# not changed.  Each library is built once per version:
#   BUILD_ROOT/thirdparty/mingw/<package>-<version>/{include,lib}
# and a second run finds it and does nothing.  Prints the folder of each as
#   <name>=<folder>   into BUILD_ROOT/thirdparty/mingw/paths.cmake (CMake).
#
#   tools/thirdparty.sh [BUILD_ROOT]      (default: <source>/build)
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_ROOT=${1:-${VKR_BUILD_ROOT:-$ROOT/build}}
mkdir -p "$BUILD_ROOT" && BUILD_ROOT=$(cd "$BUILD_ROOT" && pwd)
OUT=$BUILD_ROOT/thirdparty
JOBS=${VKR_JOBS:-$(nproc)}
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
MINGW=x86_64-w64-mingw32
mkdir -p "$OUT/mingw" "$OUT/src"

log() { echo "thirdparty: $*" >&2; }

# Version of the source package behind an installed binary package.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true
}

# The private apt configuration: deb-src twins of the machine's enabled
# deb entries (deb822 .sources files and one-line .list files).
APT_DIR=$OUT/apt
apt_ready=0
apt_prepare() {
  [ "$apt_ready" = 1 ] && return 0
  mkdir -p "$APT_DIR/parts" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  rm -f "$APT_DIR/parts/"*
  local f n=0
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$APT_DIR/parts/src$n.list"
    n=$((n + 1))
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" >"$APT_DIR/parts/src$n.sources"
    n=$((n + 1))
  done
  cat >"$APT_DIR/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$APT_DIR/parts";
Dir::State::Lists "$APT_DIR/lists";
Dir::Cache "$APT_DIR/cache";
APT::Sandbox::User "root";
CONF
  log "updating the source index (private apt configuration)"
  APT_CONFIG=$APT_DIR/apt.conf apt-get update -q >"$APT_DIR/update.log" 2>&1 || {
    cat "$APT_DIR/update.log" >&2
    return 1
  }
  apt_ready=1
}

# Unpacks source package $1 at version $2 into $3 (a fresh folder).
fetch_source() {
  local pkg=$1 ver=$2 dest=$3 dl
  dl=$OUT/src/$pkg-${ver//:/_}
  if [ ! -f "$dl/.fetched" ]; then
    apt_prepare
    rm -rf "$dl" && mkdir -p "$dl"
    log "fetching source $pkg=$ver"
    (cd "$dl" && APT_CONFIG=$APT_DIR/apt.conf apt-get source -q --download-only "$pkg=$ver" >fetch.log 2>&1) || {
      cat "$dl/fetch.log" >&2
      return 1
    }
    touch "$dl/.fetched"
  fi
  rm -rf "$dest" && mkdir -p "$(dirname "$dest")"
  (cd "$dl" && dpkg-source --no-check -x ./*.dsc "$dest" >/dev/null)
}

PATHS=$OUT/mingw/paths.cmake
: >"$PATHS.new"

# ---- libjpeg-turbo -----------------------------------------------------------
JPEG_VER=$(source_version libjpeg62-turbo-dev)
[ -n "$JPEG_VER" ] || { log "libjpeg62-turbo-dev is not installed"; exit 1; }
JPEG_PREFIX=$OUT/mingw/libjpeg-turbo-${JPEG_VER//:/_}
if [ ! -f "$JPEG_PREFIX/.done" ]; then
  work=$OUT/work/libjpeg-turbo
  fetch_source libjpeg-turbo "$JPEG_VER" "$work/src"
  simd=OFF
  command -v nasm >/dev/null 2>&1 && simd=ON
  log "building libjpeg-turbo $JPEG_VER (SIMD $simd)"
  cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$JPEG_PREFIX" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=$simd -DCMAKE_CROSSCOMPILING_EMULATOR= -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j"$JOBS" --target install >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; exit 1; }
  # The test images the source package ships: conformance inputs.
  mkdir -p "$JPEG_PREFIX/share/test-images"
  cp "$work/src/testimages/"*.jpg "$JPEG_PREFIX/share/test-images/" 2>/dev/null || true
  touch "$JPEG_PREFIX/.done"
  rm -rf "$work"
fi
echo "set(VKR_MINGW_JPEG_DIR \"$JPEG_PREFIX\")" >>"$PATHS.new"

# ---- zlib (Debian's mingw build) ------------------------------------------------
ZLIB_A=/usr/$MINGW/lib/libz.a
[ -f "$ZLIB_A" ] || { log "libz-mingw-w64-dev is not installed ($ZLIB_A missing)"; exit 1; }
echo "set(VKR_MINGW_ZLIB \"$ZLIB_A\")" >>"$PATHS.new"

# ---- libtiff ---------------------------------------------------------------------
TIFF_VER=$(source_version libtiff-dev)
[ -n "$TIFF_VER" ] || { log "libtiff-dev is not installed"; exit 1; }
TIFF_PREFIX=$OUT/mingw/tiff-${TIFF_VER//:/_}
if [ ! -f "$TIFF_PREFIX/.done" ]; then
  work=$OUT/work/tiff
  fetch_source tiff "$TIFF_VER" "$work/src"
  log "building libtiff $TIFF_VER"
  cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$TIFF_PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dtiff-deprecated=OFF \
    -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF \
    -Djpeg12=OFF -Dcxx=OFF \
    -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$MINGW/include \
    -DJPEG_LIBRARY="$JPEG_PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$JPEG_PREFIX/include" \
    "-DCMAKE_FIND_ROOT_PATH=/usr/$MINGW;$JPEG_PREFIX" \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j"$JOBS" --target install >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; exit 1; }
  # The test images the source package ships: conformance inputs.
  mkdir -p "$TIFF_PREFIX/share/test-images"
  cp "$work/src/test/images/"*.tif* "$TIFF_PREFIX/share/test-images/" 2>/dev/null || true
  touch "$TIFF_PREFIX/.done"
  rm -rf "$work"
fi
echo "set(VKR_MINGW_TIFF_DIR \"$TIFF_PREFIX\")" >>"$PATHS.new"

# ---- libpng -------------------------------------------------------------------------
PNG_VER=$(source_version libpng-dev)
[ -n "$PNG_VER" ] || { log "libpng-dev is not installed"; exit 1; }
PNG_PREFIX=$OUT/mingw/libpng-${PNG_VER//:/_}
if [ ! -f "$PNG_PREFIX/.done" ]; then
  work=$OUT/work/libpng
  fetch_source libpng1.6 "$PNG_VER" "$work/src"
  log "building libpng $PNG_VER"
  cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PNG_PREFIX" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_TOOLS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$MINGW/include \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j"$JOBS" --target install >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; exit 1; }
  # The PNG suite the source package ships: conformance inputs.
  mkdir -p "$PNG_PREFIX/share/test-images"
  find "$work/src/contrib/pngsuite" "$work/src/contrib/testpngs" -name '*.png' -exec cp {} "$PNG_PREFIX/share/test-images/" \; 2>/dev/null || true
  touch "$PNG_PREFIX/.done"
  rm -rf "$work"
fi
echo "set(VKR_MINGW_PNG_DIR \"$PNG_PREFIX\")" >>"$PATHS.new"

# ---- giflib (a plain makefile: its library sources compiled here) ---------------------
GIF_VER=$(source_version libgif-dev)
[ -n "$GIF_VER" ] || { log "libgif-dev is not installed"; exit 1; }
GIF_PREFIX=$OUT/mingw/giflib-${GIF_VER//:/_}
if [ ! -f "$GIF_PREFIX/.done" ]; then
  work=$OUT/work/giflib
  fetch_source giflib "$GIF_VER" "$work/src"
  log "building giflib $GIF_VER"
  mkdir -p "$GIF_PREFIX/include" "$GIF_PREFIX/lib" "$work/obj"
  for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    [ -f "$work/src/$c.c" ] || continue
    $MINGW-gcc-posix -O2 -c "$work/src/$c.c" -I"$work/src" -o "$work/obj/$c.o" 2>>"$work/build.log" ||
      { tail -30 "$work/build.log" >&2; exit 1; }
  done
  $MINGW-ar rcs "$GIF_PREFIX/lib/libgif.a" "$work/obj/"*.o
  cp "$work/src/gif_lib.h" "$GIF_PREFIX/include/"
  mkdir -p "$GIF_PREFIX/share/test-images"
  cp "$work/src/pic/"*.gif "$GIF_PREFIX/share/test-images/" 2>/dev/null || true
  touch "$GIF_PREFIX/.done"
  rm -rf "$work"
fi
echo "set(VKR_MINGW_GIF_DIR \"$GIF_PREFIX\")" >>"$PATHS.new"

mv "$PATHS.new" "$PATHS"
log "ready: $PATHS"
