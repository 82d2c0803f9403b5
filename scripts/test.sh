#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# The first run on a fresh machine installs about 330 packages (270 MB
# download, about 1 GB of disk) and builds the tree and its sample data: a few
# minutes. Arguments go to ctest (e.g. -R TestName, -L heavy, -LE heavy).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
    echo "test.sh: run it as root (sudo bash scripts/test.sh). It installs the packages the" >&2
    echo "build needs, and the tests run the store's root service and install packages with" >&2
    echo "apt and dpkg as root (inside temporary roots; nothing on this machine changes)." >&2
    echo "Nothing was started." >&2
    exit 1
fi
echo "test.sh: checking the packages the build and tests need"
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${ZZ_BUILD_DIR:-build}
cd "$BUILD_DIR"
echo "test.sh: running the tests with $(nproc) jobs"
ctest --output-on-failure -j "$(nproc)" "$@"
