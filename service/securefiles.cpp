#include "service/securefiles.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SecureFiles {

namespace {

// Closes a file descriptor when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : m_fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Opens `name` below `dirFd` as a directory owned by `owner`, not a link.
Fd openOwnedDir(int dirFd, const QByteArray &name, uid_t owner)
{
    Fd fd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != owner)
        return Fd();
    return fd;
}

// The download directory: its parent (the home) may be reached through links
// set up by the administrator, the directory itself may not be a link.
Fd openDownloadDir(const QString &downloadDir, uid_t owner)
{
    const QFileInfo info(downloadDir);
    Fd home(::open(encoded(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home.valid())
        return Fd();
    Fd dir = openOwnedDir(home.get(), encoded(info.fileName()), owner);
    if (!dir.valid())
        qWarning() << "download directory missing, a link or not the caller's";
    return dir;
}

bool isArchiveName(const char *name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9+.~_%:-]*\\.deb$"));
    return re.match(QString::fromLocal8Bit(name)).hasMatch();
}

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool copyData(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buffer, n))
            return false;
    }
}

struct Source
{
    QByteArray name;
    Fd fd;
};

// A file with fewer bytes on disk than it claims (beyond a block's slack):
// copying it would write out every hole.
bool isSparse(const struct stat &st)
{
    return qint64(st.st_blocks) * 512 + 4096 < qint64(st.st_size);
}

// One part of an archive name written as apt writes it: the characters of
// `bad`, "%", blanks, control characters and bytes beyond ASCII as "%xx".
QByteArray quotedForArchiveName(const QByteArray &part, const char *bad)
{
    QByteArray quoted;
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%' || std::strchr(bad, c))
            quoted += '%' + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            quoted += c;
    }
    return quoted;
}

// The fields of one package index stanza that name its archive.
struct IndexStanza
{
    QByteArray package, version, architecture, filename;
    qint64 size = -1;

    // The name apt stores the archive under (not the base name of
    // "Filename:", which has no epoch): "<package>_<version>_<arch>.<ext>",
    // so version 1:1.2-1 gives "..._1%3a1.2-1_...".
    QByteArray archiveName() const
    {
        const QByteArray base = filename.mid(filename.lastIndexOf('/') + 1);
        const int dot = base.lastIndexOf('.');
        return quotedForArchiveName(package, "_:") + '_' + quotedForArchiveName(version, "_:") + '_'
               + quotedForArchiveName(architecture, "_:.") + '.'
               + (dot >= 0 ? base.mid(dot + 1) : QByteArrayLiteral("deb"));
    }

    void read(const QByteArray &line)
    {
        const int colon = line.indexOf(':');
        const QByteArray key = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (colon <= 0)
            return;
        if (key == "Package")
            package = value;
        else if (key == "Version")
            version = value;
        else if (key == "Architecture")
            architecture = value;
        else if (key == "Filename")
            filename = value;
        else if (key == "Size")
            size = value.toLongLong();
    }
};

void addIndexedSize(const IndexStanza &stanza, const QSet<QByteArray> &names,
                    QHash<QByteArray, qint64> &sizes)
{
    if (stanza.size < 0 || stanza.package.isEmpty() || stanza.version.isEmpty()
        || stanza.architecture.isEmpty())
        return;
    const QByteArray name = stanza.archiveName();
    if (names.contains(name))
        sizes.insert(name, qMax(stanza.size, sizes.value(name, -1)));
}

// "Size:" of each archive in `names`, by the names apt gives the archives of
// the package indexes in its lists directory.
QHash<QByteArray, qint64> indexedSizes(const QString &listsDir, const QSet<QByteArray> &names)
{
    QHash<QByteArray, qint64> sizes;
    const QStringList lists = QDir(listsDir).entryList({QStringLiteral("*_Packages")}, QDir::Files);
    for (const QString &list : lists) {
        QFile file(listsDir + QLatin1Char('/') + list);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        IndexStanza stanza;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.trimmed().isEmpty()) {
                addIndexedSize(stanza, names, sizes);
                stanza = IndexStanza();
            } else if (!line.startsWith(' ') && !line.startsWith('\t')) {
                stanza.read(line);
            }
        }
        addIndexedSize(stanza, names, sizes);
    }
    return sizes;
}

// Every source must be a plain file no larger than the package index says
// its archive is: the copy may not fill the archive file system.
bool withinIndexedSizes(const std::vector<Source> &sources, const QString &listsDir)
{
    QSet<QByteArray> names;
    for (const Source &source : sources)
        names.insert(source.name);
    const QHash<QByteArray, qint64> sizes = indexedSizes(listsDir, names);
    for (const Source &source : sources) {
        struct stat st;
        if (::fstat(source.fd.get(), &st) != 0 || isSparse(st)) {
            qWarning() << "refusing to copy a sparse package archive:" << source.name;
            return false;
        }
        if (qint64(st.st_size) > sizes.value(source.name, -1)) {
            qWarning() << "refusing to copy a package archive larger than the package index says"
                          " or not in it:" << source.name;
            return false;
        }
    }
    return true;
}

// Every "*.deb" entry of the package directory, opened and checked; false
// (with nothing kept) when any entry is not a plain file of `owner`.
bool collectSources(int packageFd, uid_t owner, std::vector<Source> &sources)
{
    Fd scan(::dup(packageFd));
    DIR *dir = scan.valid() ? ::fdopendir(scan.get()) : nullptr;
    if (!dir)
        return false;
    scan.release();
    bool ok = true;
    while (struct dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(".deb"))
            continue;
        // Only plain files are opened at all (a device or FIFO is not touched).
        struct stat entryStat;
        if (::fstatat(packageFd, name.constData(), &entryStat, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(entryStat.st_mode)) {
            qWarning() << "refusing to copy a package archive that is a link or not a plain file";
            ok = false;
            break;
        }
        Fd fd(::openat(packageFd, name.constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!isArchiveName(name.constData()) || !fd.valid() || ::fstat(fd.get(), &st) != 0
            || !S_ISREG(st.st_mode) || st.st_uid != owner) {
            qWarning() << "refusing to copy a package archive that is a link, not a plain file,"
                          " oddly named or not the caller's";
            ok = false;
            break;
        }
        sources.push_back(Source{name, std::move(fd)});
    }
    ::closedir(dir);
    if (!ok)
        sources.clear();
    return ok && !sources.empty();
}

// Writes one archive through a temporary name and renames it into place, so
// a reader never sees half a file and an existing link is replaced, not
// followed. No fsync: the package script checks size and hash of every
// archive before using it, so a copy cut short by a crash is only refused.
bool placeArchive(int archiveFd, const Source &source)
{
    const QByteArray temp = ".zz-" + source.name + ".part";
    ::unlinkat(archiveFd, temp.constData(), 0);
    Fd out(::openat(archiveFd, temp.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid())
        return false;
    const bool ok = copyData(source.fd.get(), out.get()) && ::fchmod(out.get(), 0644) == 0;
    out.reset();
    if (!ok || ::renameat(archiveFd, temp.constData(), archiveFd, source.name.constData()) != 0) {
        ::unlinkat(archiveFd, temp.constData(), 0);
        return false;
    }
    return true;
}

bool removeEntry(int dirFd, const QByteArray &name, uid_t owner, int depth);

// Empties a directory of `owner` only: the caller itself could unlink the
// entries of its own directories, but nothing inside one of another user's
// (e.g. a system directory it moved into its download directory).
bool removeContents(int dirFd, uid_t owner, int depth)
{
    struct stat st;
    if (::fstat(dirFd, &st) != 0 || st.st_uid != owner) {
        qWarning() << "refusing to empty a directory that is not the caller's";
        return false;
    }
    Fd scan(::dup(dirFd));
    DIR *dir = scan.valid() ? ::fdopendir(scan.get()) : nullptr;
    if (!dir)
        return false;
    scan.release();
    QList<QByteArray> names;
    while (struct dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    bool ok = true;
    for (const QByteArray &name : names)
        ok = removeEntry(dirFd, name, owner, depth + 1) && ok;
    return ok;
}

bool removeEntry(int dirFd, const QByteArray &name, uid_t owner, int depth)
{
    if (depth > 64)
        return false;
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        Fd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.valid()) {
            removeContents(sub.get(), owner, depth);
            return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
        }
        // Swapped for a link or a file since the stat: remove that instead.
    }
    return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
}

} // namespace

bool copyOwnedArchives(const QString &downloadDir, const QString &package, uid_t owner,
                       const QString &archiveDir)
{
    Fd download = openDownloadDir(downloadDir, owner);
    if (!download.valid())
        return false;
    Fd packageDir = openOwnedDir(download.get(), encoded(package), owner);
    if (!packageDir.valid()) {
        qWarning() << "package download directory missing, a link or not the caller's";
        return false;
    }
    std::vector<Source> sources;
    if (!collectSources(packageDir.get(), owner, sources)
        || !withinIndexedSizes(sources, SystemPaths::aptListsDir()))
        return false;
    Fd archive(::open(encoded(archiveDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!archive.valid()) {
        qWarning() << "apt archive directory cannot be opened:" << archiveDir;
        return false;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!placeArchive(archive.get(), sources.at(i))) {
            qWarning() << "copy into the apt archive failed:" << sources.at(i).name;
            for (size_t j = 0; j < i; ++j)
                ::unlinkat(archive.get(), sources.at(j).name.constData(), 0);
            return false;
        }
    }
    return true;
}

bool removeDownloadDir(const QString &downloadDir, const QString &package, uid_t owner)
{
    struct stat st;
    if (::lstat(encoded(downloadDir).constData(), &st) != 0 && errno == ENOENT)
        return true;
    Fd download = openDownloadDir(downloadDir, owner);
    if (!download.valid())
        return false;
    return removeEntry(download.get(), encoded(package), owner, 0);
}

} // namespace SecureFiles
