#pragma once

#include "client/package/packageengine.h"

#include <QString>

#include <functional>

class QObject;

// Finds the package engine: the module at SystemPaths::packageEngineModule(),
// loaded on the first call, or a factory set in the process beforehand
// (programs that link the engine themselves, such as tests of its insides).
namespace PackageEngineLoader {

// Null, with `error` saying why (the module's path and the loader's reason),
// when the module is missing or is not a package engine.
PackageEngineFactory *factory(QString *error);

// Used instead of the module from then on; null goes back to the module.
void setFactory(PackageEngineFactory *factory);

// Loads the module's library on a thread of its own and prepares the engine
// there (PackageEngineFactory::prepare): the dynamic loader, apt's static
// initialisers and its configuration take tens of milliseconds, which the
// GUI thread must not spend. Then calls `loaded` on `context`'s thread, also when the
// library did not load (factory() then says why). A factory() call meanwhile
// waits for the load. Touches no module while a factory is set.
void preload(QObject *context, const std::function<void()> &loaded);

// The same, and then, on the loader's thread too, `make` with the factory
// (the module's or the one set) when there is one and the application's
// end has not begun: the engine's making (its threads, its reply socket,
// the look at the package lists) is not the GUI thread's either. A
// factory() call meanwhile waits for `make` as well.
void preload(QObject *context, const std::function<void(PackageEngineFactory *)> &make,
             const std::function<void()> &loaded);

} // namespace PackageEngineLoader
