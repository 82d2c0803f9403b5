#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class QThread;

// Facts about the local system that every store request carries as headers,
// the installed store version, and the size and speed texts of the cards and
// task rows.
//
// Kept values: the architecture and the two OS versions are computed on first
// use and again while still empty; the component version again whenever the
// dpkg status file has changed; the graphics vendor and the customisation
// text once per process. The computations are serialised by g_sysInfoMutex
// (a command may take up to 30 s); a kept value is returned without waiting
// for it.

extern QMutex g_sysInfoMutex;

QString getArch();            // output of "arch"                      (header "arch")
QString getOsVersion();       // VERSION of /etc/os-release, unquoted  (header "systemVersion")
QString getOsMinorVersion();  // MINOR_VERSION of /etc/os-release      (header "minorVersion")
QString getTundleVersion();   // installed version of pelorandtundle   (header "tundleVersion")
QString getGpuVendor();       // "gpu-vendor:<vendor>" percent-encoded (header "hardwareInfo")
QString getCustomInfo();      // CUSTOM_INFO of /etc/zeb/info          (header "custom")

// The headers every store request carries, named as above, with
// "supportExceptionApp" = "1"; "custom" only when that text is not empty.
using RequestHeaders = QMap<QString, QString>;
RequestHeaders gatherRequestHeaders(); // runs the commands it needs

// The request headers for threads that must not wait for a command (the GUI
// thread above all). The facts are gathered on a thread of their own, one
// gathering at a time per process.
class SystemFacts : public QObject
{
    Q_OBJECT
public:
    static SystemFacts *instance();

    // True with `headers` set when every fact a command gives is kept and
    // still current, so that nothing needs a command (os-release is read
    // again while its facts are empty). Otherwise starts a
    // gathering unless one is under way, and returns false: `gathered`
    // follows, emitted from the gathering thread.
    bool currentHeaders(RequestHeaders *headers);

signals:
    void gathered(const RequestHeaders &headers);

private:
    SystemFacts();
    void startGathering();
    void stopForExit();

    QMutex m_lock;
    bool m_gathering = false;
    QThread *m_gatherer = nullptr; // the latest gathering; kept to be waited for
};

// Installed version of the store package "zeb-zuzuzozo", asked anew at every
// call (blocks up to 30 s); empty when it is not installed.
QString getZuzuzozoVersion();

// 1536 -> "1.5KB", 1048576 -> "1MB"; units KB, MB, GB, no blank.
QString formatSize(quint64 bytes);
// 1536 -> "1.4KB/s"; units B/s, KB/s, MB/s, no blank.
QString formatSpeed(quint64 bytesPerSecond);
