#include "client/package/protectedpackages.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cstring>
#include <sys/stat.h>

namespace {

const qint64 kMaxStatusBytes = qint64(256) << 20;
const qint64 kBlockBytes = 128 * 1024;

// What tells one state of the status file from another (dpkg replaces it by
// renaming a new file over it).
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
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

// Collects the protected packages of a status file, stanza by stanza.
class StatusScan
{
public:
    void takeLine(const QByteArray &line)
    {
        QByteArray value;
        if (isBlank(line))
            endStanza();
        else if (fieldValue(line, "Package", &value))
            m_package = value;
        else if (fieldValue(line, "Essential", &value) || fieldValue(line, "Protected", &value))
            m_protected = m_protected || value.toLower() == "yes";
        else if (fieldValue(line, "Priority", &value))
            m_protected = m_protected || isNeededPriority(value.toLower());
    }

    void endStanza()
    {
        if (m_protected && !m_package.isEmpty())
            m_names.insert(QString::fromUtf8(m_package));
        m_package.clear();
        m_protected = false;
    }

    QSet<QString> names() const { return m_names; }

private:
    QByteArray m_package;
    bool m_protected = false;
    QSet<QString> m_names;
};

bool readStatus(const QString &path, QSet<QString> *names)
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
            scan.takeLine(QByteArray::fromRawData(pending.constData() + start, end - start));
            start = end + 1;
        }
        pending.remove(0, start);
    }
    scan.takeLine(pending);
    scan.endStanza();
    *names = scan.names();
    return true;
}

QMutex g_mutex;
bool g_read = false;
FileStamp g_stamp;
// False while the status could not be read: then every package counts as
// protected.
bool g_readable = false;
QSet<QString> g_names;

} // namespace

namespace ProtectedPackages {

bool isProtected(const QString &pkgName)
{
    QMutexLocker locker(&g_mutex);
    const QString path = SystemPaths::dpkgStatus();
    const FileStamp stamp = stampOf(path);
    if (!g_read || !(stamp == g_stamp)) {
        QSet<QString> names;
        g_readable = readStatus(path, &names);
        g_names = names;
        g_stamp = stamp;
        g_read = true;
    }
    // "name:arch" is the package "name" (of one architecture).
    return !g_readable || g_names.contains(pkgName.section(QLatin1Char(':'), 0, 0));
}

} // namespace ProtectedPackages
