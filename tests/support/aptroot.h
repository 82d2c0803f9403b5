#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

// apt and dpkg inside a temporary root, for tests that run libapt in process
// (through ZUZUZOZO_ROOT and QApt::initAptConfig) and apt-get or dpkg as
// child processes (through the APT_CONFIG file written here). Nothing touches
// the real package system.
namespace TestApt {

// The machine's native dpkg architecture ("amd64").
QString nativeArch();

class AptRoot
{
public:
    // `root`: an existing directory, usually TestEnv::TempRoot::root().
    explicit AptRoot(const QString &root);

    // Creates the apt and dpkg directories and files, an empty status, the
    // sources list with `sourceLines`, the architecture list (native plus
    // `foreignArchs`) and the APT_CONFIG file for child processes.
    bool prepare(const QStringList &sourceLines, const QStringList &foreignArchs = {});
    bool setSources(const QStringList &sourceLines) const;

    // A package entry of the dpkg status ("install ok installed" by default);
    // `extraFields` are further "Key: value" lines (Depends, Provides...).
    bool addInstalled(const QString &name, const QString &version,
                      const QString &arch = QStringLiteral("all"),
                      const QStringList &extraFields = {},
                      const QString &dpkgState = QStringLiteral("install ok installed")) const;
    bool setStatus(const QByteArray &content) const;
    QByteArray status() const;
    // Marks packages as automatically installed in apt's extended states.
    bool setAutoInstalled(const QStringList &names) const;
    QByteArray extendedStates() const;

    QString root() const { return m_root; }
    QString path(const QString &absolutePath) const { return m_root + absolutePath; }
    QString configFile() const; // for APT_CONFIG
    // The process environment with APT_CONFIG set (for apt-get, apt-cache).
    QProcessEnvironment environment() const;

    // Runs apt-get (or another apt tool) against the root; exit code, -1 when
    // it did not run. Output (stdout and stderr) in `output`.
    int apt(const QString &tool, const QStringList &args, QByteArray *output = nullptr,
            int timeoutMs = 120000) const;
    // apt-get update; `allowInsecure` lets unsigned repositories through.
    bool update(bool allowInsecure = false, QByteArray *output = nullptr) const;

private:
    bool write(const QString &absolutePath, const QByteArray &content) const;

    QString m_root;
    QStringList m_archs;
};

// A package to build into a test repository.
struct DebSpec
{
    QString name;
    QString version;
    QString arch = QStringLiteral("all");
    QStringList fields;      // extra control lines: "Depends: x", "Provides: y"...
    int payloadBytes = 0;    // size of an incompressible file inside
    QMap<QString, QByteArray> scripts; // maintainer scripts by name ("prerm": its text)
};

// A flat repository ("deb URL ./") of small .debs built with dpkg-deb and
// indexed with dpkg-scanpackages and apt-ftparchive.
class DebRepo
{
public:
    explicit DebRepo(const QString &dir);
    bool add(const DebSpec &spec);
    // Writes Packages, Packages.gz and Release.
    bool index();
    QString dir() const { return m_dir; }
    // The file name of a built package inside dir().
    static QString fileName(const DebSpec &spec);

private:
    QString m_dir;
};

// Serves a directory over HTTP on 127.0.0.1 (a free port), optionally
// throttled, logging every request path.
class HttpDir
{
public:
    // bytesPerSecond > 0 throttles every file; stallAfterBytes >= 0 sends
    // only that much of a larger file and then nothing more (a fetch that
    // can only end by the client giving up).
    explicit HttpDir(const QString &dir, int bytesPerSecond = 0, qint64 stallAfterBytes = -1);
    ~HttpDir();
    HttpDir(const HttpDir &) = delete;
    HttpDir &operator=(const HttpDir &) = delete;

    bool start(int timeoutMs = 60000);
    QString url() const; // "http://127.0.0.1:<port>"
    // Request paths so far, in order.
    QStringList requests() const;
    void clearRequests() const;

private:
    QString m_dir;
    int m_rate;
    qint64 m_stallAfter;
    int m_port = 0;
    QString m_logFile;
    QProcess *m_process = nullptr;
};

} // namespace TestApt
