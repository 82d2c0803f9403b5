#pragma once

// Starts the self-updater "<application directory>/pril-zuzuzozo-updater"
// detached, with this process's id as its only argument: a program and an
// argument list, no shell and no search path. Returns false (and logs a
// warning) when it could not be started.
bool startUpdater();
