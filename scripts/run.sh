#!/usr/bin/env bash
# Installs what is missing, builds, and runs the store on its embedded
# defaults inside a temporary application directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${ZZ_BUILD_DIR:-build}
exec bash scripts/run-local.sh "$BUILD_DIR" "$@"
