#!/usr/bin/env bash
# Configures and builds the tree into ${ZZ_BUILD_DIR:-build}:
#   build.sh [--target NAME]... [CMAKE_ARGS...]
# With --target, builds only those targets (and what they need); the other
# arguments go to cmake when it configures a new build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ZZ_BUILD_DIR:-build}
TARGETS=()
while [ $# -gt 0 ] && [ "$1" = --target ]; do
    TARGETS+=("${2:?--target needs a name}")
    shift 2
done

# ccache hits across checkouts only with a stable cache and base directory.
# The cache lies inside the work tree (.ccache, ignored by git), so a build
# writes nothing into the caller's home; an exported CCACHE_DIR (one cache
# shared by several checkouts) is used as it is.
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.ccache}
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
if ! mkdir -p "$CCACHE_DIR" 2>/dev/null || [ ! -w "$CCACHE_DIR" ]; then
    echo "build.sh: $CCACHE_DIR is not writable; building without ccache"
    export CCACHE_DISABLE=1
fi
mkdir -p "$BUILD_DIR"

# Two runs in one tree (two terminals, or a test run beside a build) would
# configure and build the same directory at once and fail in odd ways; the
# second waits for the first.
exec 9>"$BUILD_DIR/.zz-build.lock"
if ! flock -n 9; then
    echo "build.sh: another build of $BUILD_DIR is running; waiting for it"
    flock 9
fi

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    echo "build.sh: configuring $BUILD_DIR"
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${ZZ_BUILD_TYPE:-Debug} "$@"
fi
echo "build.sh: building ${TARGETS[*]:-everything} in $BUILD_DIR with $(nproc) jobs (the first build takes a few minutes)"
cmake --build "$BUILD_DIR" -j "$(nproc)" ${TARGETS[@]+--target "${TARGETS[@]}"}
