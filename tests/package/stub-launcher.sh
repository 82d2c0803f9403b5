#!/bin/sh
# Stands in for pkexec in tests: appends its arguments, each in brackets, as
# one line to $STUB_LAUNCHER_LOG, then runs them as they are.
if [ -n "${STUB_LAUNCHER_LOG:-}" ]; then
    for arg in "$@"; do printf '[%s]' "$arg"; done >>"$STUB_LAUNCHER_LOG"
    echo >>"$STUB_LAUNCHER_LOG"
fi
exec "$@"
