#pragma once

#include <QObject>

#include <apt-pkg/cachefile.h>

namespace QApt {

// The apt cache of one download: opened without the system lock (the client
// only reads the package system) and checked before anything is marked.
class ZebpkgCacheFile : public QObject, public pkgCacheFile
{
    Q_OBJECT
public:
    explicit ZebpkgCacheFile(QObject *parent = nullptr);
    ~ZebpkgCacheFile() override;

    bool open(bool withLock = false);
    // The dependency check of a freshly opened cache. With allowBroken a
    // cache whose installed packages have broken dependencies still passes.
    bool checkDeps(bool allowBroken);
};

} // namespace QApt
