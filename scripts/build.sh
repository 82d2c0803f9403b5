#!/usr/bin/env bash
# Configures and builds the tree into ${ZZ_BUILD_DIR:-build}.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ZZ_BUILD_DIR:-build}

# ccache hits across checkouts only with a stable cache and base directory.
export CCACHE_DIR=${CCACHE_DIR:-/root/.cache/ccache}
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${ZZ_BUILD_TYPE:-Debug} "$@"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
