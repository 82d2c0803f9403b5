#!/usr/bin/env bash
# Runs what the tree builds so far on its embedded defaults, inside a
# temporary root: ZUZUZOZO_ROOT and ZUZUZOZO_APP_DIR point every system path
# of the programs there, so nothing on this machine's package state changes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
WORK=$(mktemp -d /tmp/zuzuzozo-run.XXXXXX)
export ZUZUZOZO_ROOT=$WORK/root ZUZUZOZO_APP_DIR=$WORK/root/app
mkdir -p "$ZUZUZOZO_APP_DIR/data" "$ZUZUZOZO_ROOT/var/lock" "$ZUZUZOZO_ROOT/var/lib/dpkg"
echo "Temporary root: $ZUZUZOZO_ROOT"

dbinit=$(find "$BUILD_DIR" -type f -name zuzuzozo-dbinit -perm -u+x | head -n 1)
if [ -n "$dbinit" ]; then
    "$dbinit" "$ZUZUZOZO_APP_DIR"
else
    echo "nothing to run yet"
fi
