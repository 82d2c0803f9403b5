#pragma once

#include "client/package/packageengine.h"

#include <QString>

// Finds the package engine: the module at SystemPaths::packageEngineModule(),
// loaded on the first call, or a factory set in the process beforehand
// (programs that link the engine themselves, such as tests of its insides).
namespace PackageEngineLoader {

// Null, with `error` saying why (the module's path and the loader's reason),
// when the module is missing or is not a package engine.
PackageEngineFactory *factory(QString *error);

// Used instead of the module from then on; null goes back to the module.
void setFactory(PackageEngineFactory *factory);

} // namespace PackageEngineLoader
