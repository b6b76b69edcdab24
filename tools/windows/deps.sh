#!/usr/bin/env bash
# Cross-builds for 64-bit Windows, from Debian's own source packages, the
# libraries the game and its tests link: SDL2 (a DLL), libpng (static, on
# Debian's zlib for mingw-w64), CLI11 and GoogleTest. Installs them into
# PREFIX (bin/, include/, lib/) and prints nothing else; a library already
# there is not built again. With TARVO_SDL2 set to SDL2's own Windows
# development files, SDL2 is taken from there instead.
# Usage: tools/windows/deps.sh PREFIX
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="$(realpath -m "$1")"
work="$prefix/../deps-src"
mkdir -p "$prefix" "$work"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"

# The source of a Debian package, unpacked once in work/.
source_of() {
  local package="$1" dir
  dir="$(find "$work" -maxdepth 1 -type d -name "$2-*" | head -n 1)"
  if [ -z "$dir" ]; then
    (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1) || {
      echo "windows: apt-get source $package failed; is there a deb-src line for this suite?" >&2
      exit 1
    }
    dir="$(find "$work" -maxdepth 1 -type d -name "$2-*" | head -n 1)"
  fi
  echo "$dir"
}

# One CMake project built and installed into the prefix, once.
build() {
  local name="$1" source="$2"
  shift 2
  [ -f "$prefix/.built-$name" ] && return 0
  cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 || {
    echo "windows: building $name failed; see $work/$name.log" >&2
    exit 1
  }
  touch "$prefix/.built-$name"
}

if [ -z "${TARVO_SDL2:-}" ]; then
  # Stripped: the DLL ships in the zip.
  build sdl2 "$(source_of libsdl2 libsdl2)" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS=-s
fi
build png "$(source_of libpng1.6 libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
build cli11 "$(source_of cli11 cli11)" -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF \
  -DCLI11_BUILD_DOCS=OFF
build gtest "$(source_of googletest googletest)" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
