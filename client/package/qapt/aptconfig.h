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

} // namespace QApt
