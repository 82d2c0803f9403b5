#pragma once

#include <QString>

// Programs named inside the system root (ZUZUZOZO_ROOT, "/" on an installed
// system): the file this machine starts for them, never the host's file of
// the same path under a root prefix.
namespace RootProgram {

// The file to start for a program named inside the root: an absolute path
// (links followed inside the root), or a bare name found in the root's bin
// directories. Empty when no executable file is found there; a relative
// path with a directory names nothing that stays put.
QString inRoot(const QString &program);

// As inRoot(), and a bare name the root lacks looked up on PATH (an
// interpreter such as python3 that a desktop entry names).
QString forEntry(const QString &program);

} // namespace RootProgram
