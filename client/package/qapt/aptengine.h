#pragma once

#include "client/package/packageengine.h"

namespace QApt {

// The package engine over AptWorker: what the engine module hands out, and
// what a program that links the engine itself can set with
// PackageEngineLoader::setFactory.
class AptEngineFactory : public PackageEngineFactory
{
public:
    PackageEngine *createEngine(const QString &downloadDir, int maxDownloads,
                                PackageEngineListener *listener, QThread *owner) override;
    void prepare() override;
};

} // namespace QApt
