#pragma once

namespace QApt {

// Initialises libapt-pkg's process-wide configuration and system object.
//
// Every apt path (Dir, the state, cache, etc and log directories, the dpkg
// status file) comes from SystemPaths, so that a ZUZUZOZO_ROOT isolates
// libapt in that root: no access to the real apt or dpkg files. Without a
// root prefix apt keeps its own defaults and the administrator's apt.conf.
//
// The global configuration is written only here: call it once, on one
// thread, before any download runs. Downloads on pool threads only read it.
// Returns false when libapt could not be initialised.
bool initAptConfig();

// initAptConfig() ahead of the engine, on the thread that loads the engine's
// module, so that the window's thread never waits for apt's configuration,
// the dpkg status and the architectures it asks dpkg for.
void prepareAptConfig();
// The outcome of prepareAptConfig() when it ran and was not taken yet (it is
// taken once); else initAptConfig() run now.
bool preparedOrInitAptConfig();

} // namespace QApt
