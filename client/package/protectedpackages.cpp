/*
 * Answers whether a package is guarded against removal, and why, from the dpkg status file.
 * guardOf() stamps the file, has readStatus() parse it again only when the stamp differs from the
 * remembered one, and then looks the name up in the cached table. readStatus() cuts the file into
 * lines for StatusScan, which gathers one guard per stanza and merges it into the table when the
 * stanza ends. The globals are one cache shared by callers on any thread, so they are touched only
 * under g_mutex.
 */
#include "client/package/protectedpackages.h"

#include "client/common/systempaths.h"
#include "client/database/packagename.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QHash>

#include <cstring>
#include <sys/stat.h>

namespace {

// A file above this size, 268435456 bytes, is refused whole: with a partial read, packages past
// the cut would look unguarded.
const qint64 kMaxStatusBytes = qint64(256) << 20;
const qint64 kBlockBytes = 128 * 1024;

// What tells one state of the status file from another (dpkg replaces it by
// renaming a new file over it).
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    // No real file has size -1, so the stamp of a file that cannot be examined differs from that
    // of any existing one.
    off_t size = -1;
    qint64 mtimeNs = -1;
    bool operator==(const FileStamp &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
};

FileStamp stampOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return FileStamp();
    return FileStamp{info.st_dev, info.st_ino, info.st_size,
                     qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// The trimmed value of "Name: value" when `line` is that field.
bool fieldValue(const QByteArray &line, const char *name, QByteArray *value)
{
    const int length = int(std::strlen(name));
    // The colon must follow the name directly: for "Package", "Package-Type: deb" has '-' at index
    // 7 and fails. Continuation lines start with a space, so they never match.
    if (line.size() <= length || line.at(length) != ':' || !line.startsWith(name))
        return false;
    *value = line.mid(length + 1).trimmed();
    return true;
}

bool isBlank(const QByteArray &line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

bool isNeededPriority(const QByteArray &priority)
{
    return priority == "required" || priority == "important";
}

bool isYes(const QByteArray &value)
{
    return value.toLower() == "yes";
}

using ProtectedPackages::Guard;

// Collects the protected packages of a status file, stanza by stanza. A
// field given twice counts with each value; a hold of any architecture's
// copy wins over the other reasons, as it is what apt stops at first.
class StatusScan
{
public:
    void takeLine(const QByteArray &line)
    {
        QByteArray value;
        if (isBlank(line))
            endStanza();
        else if (fieldValue(line, "Package", &value))
            takePackage(value);
        else if (fieldValue(line, "Status", &value))
            guardIf(value.simplified().split(' ').value(0) == "hold", ProtectedPackages::Held);
        else if (fieldValue(line, "Essential", &value) || fieldValue(line, "Important", &value)
                 || fieldValue(line, "Protected", &value))
            guardIf(isYes(value), ProtectedPackages::Needed);
        else if (fieldValue(line, "Priority", &value))
            guardIf(isNeededPriority(value.toLower()), ProtectedPackages::Needed);
    }

    void endStanza()
    {
        if (m_guard != ProtectedPackages::NotGuarded && !m_package.isEmpty()) {
            Guard &known = m_guards[QString::fromUtf8(m_package)];
            // Copies for several architectures share one entry: if one stanza gives Needed and
            // another Held, Held stays. The merge depends on the order of the Guard values.
            known = qMax(known, m_guard);
        }
        m_package.clear();
        m_guard = ProtectedPackages::NotGuarded;
    }

    QHash<QString, Guard> guards() const { return m_guards; }

private:
    void takePackage(const QByteArray &value)
    {
        // The first name in a stanza stays, and an architecture suffix is cut to match the lookup
        // in guardOf().
        if (m_package.isEmpty())
            m_package = value.split(':').value(0);
    }
    void guardIf(bool holds, Guard g)
    {
        if (holds)
            m_guard = qMax(m_guard, g);
    }

    QByteArray m_package;
    Guard m_guard = ProtectedPackages::NotGuarded;
    QHash<QString, Guard> m_guards;
};

bool readStatus(const QString &path, QHash<QString, Guard> *guards)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "cannot read the dpkg status for protected packages:" << file.errorString();
        return false;
    }
    if (file.size() > kMaxStatusBytes) {
        qWarning() << "the dpkg status is larger than" << kMaxStatusBytes << "bytes; protected packages not read";
        return false;
    }
    StatusScan scan;
    QByteArray pending;
    while (!file.atEnd()) {
        pending += file.read(kBlockBytes);
        int start = 0;
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            // The line borrows the bytes of `pending` without copying, so `pending` must not
            // change until takeLine() returns; what the scan keeps is copied.
            scan.takeLine(QByteArray::fromRawData(pending.constData() + start, end - start));
            start = end + 1;
        }
        // The rest is a line cut by the block's end: "Pack" stays here until the next block brings
        // "age: ...".
        pending.remove(0, start);
    }
    // Covers a last line without a line break; endStanza() then stores a last stanza that no blank
    // line closed.
    scan.takeLine(pending);
    scan.endStanza();
    *guards = scan.guards();
    return true;
}

QMutex g_mutex;
bool g_read = false;
FileStamp g_stamp;
// False while the status could not be read: then every package counts as
// protected.
bool g_readable = false;
QHash<QString, Guard> g_guards;

} // namespace

namespace ProtectedPackages {

Guard guardOf(const QString &pkgName)
{
    QMutexLocker locker(&g_mutex);
    const QString path = SystemPaths::dpkgStatus();
    // Taken before the reading: if dpkg replaces the file in between, the older stamp is
    // remembered and the next call reads again.
    const FileStamp stamp = stampOf(path);
    if (!g_read || !(stamp == g_stamp)) {
        QHash<QString, Guard> guards;
        g_readable = readStatus(path, &guards);
        g_guards = guards;
        g_stamp = stamp;
        g_read = true;
    }
    if (!g_readable)
        return Unreadable;
    // "name:arch" is the package "name" (of one architecture).
    return g_guards.value(packageWithoutArch(pkgName), NotGuarded);
}

bool isProtected(const QString &pkgName)
{
    // Unreadable differs from NotGuarded too, so nothing passes as unprotected while the status
    // cannot be read.
    return guardOf(pkgName) != NotGuarded;
}

} // namespace ProtectedPackages
