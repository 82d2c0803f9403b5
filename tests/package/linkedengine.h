#pragma once

#include "client/package/packageengineloader.h"
#include "client/package/qapt/aptengine.h"

// Tests that reach into the engine (AptWorker::instance(), the Backend's
// settings, the cache mutex) run the task manager over the engine linked
// into the test instead of the module, so that both are one engine. Call
// before the task manager is created.
inline void useLinkedPackageEngine()
{
    static QApt::AptEngineFactory factory;
    PackageEngineLoader::setFactory(&factory);
}
