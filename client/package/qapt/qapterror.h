#pragma once

#include <QMetaType>

namespace QApt {

// Failure codes of the package engine. Every failure of a package task is
// reported with one of these through an `error` signal; 0 is used only for a
// fetch run that failed as a whole.
enum QAptError : int {
    DaemonFailed = -1,          // package script failure, or dpkg disagrees afterwards
    CacheOpenFailed = -2,       // the apt cache did not open (three tries)
    DependencyCheckFailed = -3, // the opened cache has broken dependencies
    MarkingFailed = -4,         // package unknown, or marking it failed
    DownloadFailed = -5,        // a package file was not fetched / "downloadFailed" on upgrade
    SavePathFailed = -6,        // the download directory could not be made
    ArchiveCopyFailed = -7,     // copying into the apt archive through the service failed
    CacheBroken = -8,           // the package script reported a broken package cache
    CommandTimeout = -9,        // no final reply from the package script in time
    EngineUnavailable = -10,    // the package engine module could not be loaded
    AuthorizationRefused = -11, // the privilege launcher was refused (exit 126 or 127)
    PackageScriptEnded = -12,   // the launcher or the package script ended before its command
    PackageLeftBroken = -13     // the command left the package half-installed or half-configured
};

// Registers the metatype under "QApt::QAptError" and "QAptError" (the second
// name is what queued delivery of signals declared inside the namespace needs).
// Safe to call more than once.
void registerErrorMetaType();

} // namespace QApt

typedef QApt::QAptError QAptError;

Q_DECLARE_METATYPE(QApt::QAptError)
