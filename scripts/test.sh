#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# The first run on a fresh machine installs about 330 packages (270 MB
# download, about 1 GB of disk) and builds the tree and its sample data: a few
# minutes. Arguments go to ctest (e.g. -R TestName, -L heavy, -LE heavy).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "test.sh: checking the packages the build and tests need"
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${ZZ_BUILD_DIR:-build}
cd "$BUILD_DIR"
echo "test.sh: running the tests with $(nproc) jobs"
ctest --output-on-failure -j "$(nproc)" "$@"
