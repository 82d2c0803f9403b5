#pragma once

#include "client/package/packageengine.h"

namespace QApt {

// What "apt-get remove P" would do on the installed system, worked out by
// libapt's problem resolver on the shared cache: P marked for removal,
// then every package it breaks removed or kept as the resolver decides.
// Waits for the cache mutex while a package command runs, looking up now
// and then whether to give up (`stopped`).
RemovalOutcome resolveRemoval(const QString &pkgName, const std::function<bool()> &stopped);

} // namespace QApt
