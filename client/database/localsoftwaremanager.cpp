#include "client/database/localsoftwaremanager.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Serialises the reading of the dpkg status file within one process.
QMutex g_dpkgStatusMutex;

const char kDpkgProgram[] = "/usr/bin/dpkg";
const int kDpkgListTimeoutMs = 30000;
const int kLocalPackageSize = 200;
const short kInstalledStatus = 3;
// What one read() brings in; a longer stanza grows the buffer up to the
// bound, which keeps a runaway file from taking all memory.
const int kStatusBlockBytes = 128 * 1024;
const int kMaxStanzaBytes = 256 << 20;

// ---- dpkg status file --------------------------------------------------

struct ByteRange
{
    const char *begin = nullptr;
    const char *end = nullptr;
    bool isEmpty() const { return begin == end; }
    QString toString() const { return QString::fromUtf8(begin, int(end - begin)); }
};

ByteRange trimmed(const char *begin, const char *end)
{
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end != begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    return {begin, end};
}

// The value of "Name: value" when the line is that field, else an empty
// range with a null begin. Field names are compared exactly, as dpkg writes them.
bool fieldValue(const char *line, const char *end, const char *name, size_t nameLength,
                ByteRange *value)
{
    if (size_t(end - line) <= nameLength || line[nameLength] != ':'
        || std::memcmp(line, name, nameLength) != 0)
        return false;
    *value = trimmed(line + nameLength + 1, end);
    return true;
}

// dpkg's Status field is "want flag status"; only the third word matters.
// Held ("hold ok installed") and marked-for-removal ("deinstall ok installed")
// packages are still installed.
bool statusIsInstalled(const ByteRange &status)
{
    static const char kInstalled[] = "installed";
    const size_t length = sizeof(kInstalled) - 1;
    const char *p = status.end;
    while (p != status.begin && p[-1] != ' ')
        --p;
    return size_t(status.end - p) == length && std::memcmp(p, kInstalled, length) == 0;
}

struct Stanza
{
    ByteRange package, status, version;
    bool hasStatus = false;
    bool hasVersion = false;

    void clear() { *this = Stanza(); }
    bool isInstalledPackage() const
    {
        return !package.isEmpty() && hasVersion && !version.isEmpty()
            && (!hasStatus || statusIsInstalled(status));
    }
};

// Calls onPackage(package, version) for each installed package of a dpkg status
// file held in memory, in file order.
template<typename Callback>
void forEachInstalledPackage(const char *data, const char *dataEnd, Callback onPackage)
{
    Stanza stanza;
    const char *line = data;
    while (line < dataEnd) {
        const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', size_t(dataEnd - line)));
        if (!lineEnd)
            lineEnd = dataEnd;
        const char *contentEnd = (lineEnd != line && lineEnd[-1] == '\r') ? lineEnd - 1 : lineEnd;

        if (contentEnd == line) {
            if (stanza.isInstalledPackage())
                onPackage(stanza.package, stanza.version);
            stanza.clear();
        } else {
            switch (*line) {
            case 'P':
                fieldValue(line, contentEnd, "Package", 7, &stanza.package);
                break;
            case 'S':
                if (fieldValue(line, contentEnd, "Status", 6, &stanza.status))
                    stanza.hasStatus = true;
                break;
            case 'V':
                if (fieldValue(line, contentEnd, "Version", 7, &stanza.version))
                    stanza.hasVersion = true;
                break;
            default:
                break; // other fields and continuation lines
            }
        }
        line = lineEnd + 1;
    }
    if (stanza.isInstalledPackage())
        onPackage(stanza.package, stanza.version);
}

// Where the last whole stanza of data[0, size) ends: just past its blank
// line, or 0 when the data holds no blank line after a field yet.
int lastStanzaEnd(const char *data, int size)
{
    for (int i = size - 1; i > 0; --i) {
        if (data[i] != '\n')
            continue;
        if (data[i - 1] == '\n' || (i > 1 && data[i - 1] == '\r' && data[i - 2] == '\n'))
            return i + 1;
    }
    return 0;
}

// Calls onPackage(package, version) for each installed package of the status
// file open on `fd`, read with read() a block at a time into one buffer that
// whole stanzas are parsed from: a mapped file would cost a page fault per
// page, several times the cost of the copy on a busy machine, and a buffer
// of the whole file would grow with it. False (errno set) on a read error or
// a stanza beyond the bound.
template<typename Callback>
bool forEachInstalledPackageIn(int fd, Callback onPackage)
{
    QByteArray buffer(kStatusBlockBytes, Qt::Uninitialized);
    int filled = 0;
    for (;;) {
        if (filled == buffer.size()) {
            // One stanza longer than the buffer.
            if (buffer.size() >= kMaxStanzaBytes) {
                errno = EFBIG;
                return false;
            }
            buffer.resize(buffer.size() * 2);
        }
        char *data = buffer.data();
        const ssize_t got = ::read(fd, data + filled, size_t(buffer.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0) {
            forEachInstalledPackage(data, data + filled, onPackage);
            return true;
        }
        filled += int(got);
        const int parsed = lastStanzaEnd(data, filled);
        forEachInstalledPackage(data, data + parsed, onPackage);
        std::memmove(data, data + parsed, size_t(filled - parsed));
        filled -= parsed;
    }
}

SoftwareModel installedRecord(const QString &package, const QString &version)
{
    SoftwareModel model;
    model.packageName = package;
    model.cv = version;
    model.nv = version;
    model.size = kLocalPackageSize;
    model.status = kInstalledStatus;
    return model;
}

// ---- Debian version ordering -------------------------------------------

inline bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

inline bool isAlpha(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Weight of a non-digit character: '~' before the end, the end before
// letters, letters before everything else.
inline int order(ushort c)
{
    if (isAlpha(c))
        return c;
    if (c == '~')
        return -1;
    return c + 256;
}

struct Span
{
    const QChar *begin;
    const QChar *end;
};

// dpkg's comparison of an upstream version or a revision: alternating runs
// of non-digits (by character weight) and digits (by numeric value).
int compareFragment(Span x, Span y)
{
    // Identical leading text compares equal; resume at the start of the
    // digit run the common part ends in, where the comparison would stand.
    const QChar *a = x.begin;
    const QChar *b = y.begin;
    while (a != x.end && b != y.end && *a == *b) {
        ++a;
        ++b;
    }
    while (a != x.begin && isDigit(a[-1].unicode())) {
        --a;
        --b;
    }
    while (a != x.end || b != y.end) {
        while ((a != x.end && !isDigit(a->unicode())) || (b != y.end && !isDigit(b->unicode()))) {
            const int ac = (a == x.end || isDigit(a->unicode())) ? 0 : order(a->unicode());
            const int bc = (b == y.end || isDigit(b->unicode())) ? 0 : order(b->unicode());
            if (ac != bc)
                return ac - bc;
            ++a;
            ++b;
        }
        while (a != x.end && a->unicode() == '0')
            ++a;
        while (b != y.end && b->unicode() == '0')
            ++b;
        int firstDiff = 0;
        while (a != x.end && isDigit(a->unicode()) && b != y.end && isDigit(b->unicode())) {
            if (!firstDiff)
                firstDiff = int(a->unicode()) - int(b->unicode());
            ++a;
            ++b;
        }
        if (a != x.end && isDigit(a->unicode()))
            return 1;
        if (b != y.end && isDigit(b->unicode()))
            return -1;
        if (firstDiff)
            return firstDiff;
    }
    return 0;
}

struct DebianVersion
{
    qint64 epoch = 0;
    Span upstream;
    Span revision;
};

// Splits "[epoch:]upstream[-revision]". The epoch is the run of digits
// before the first colon; an epoch that is not a plain number leaves the
// whole text as the upstream version, so that malformed input still orders
// deterministically.
DebianVersion splitVersion(const QString &text)
{
    const QChar *begin = text.constData();
    const QChar *end = begin + text.size();
    while (begin != end && begin->isSpace())
        ++begin;
    while (end != begin && end[-1].isSpace())
        --end;

    DebianVersion version;
    qint64 epoch = 0;
    const QChar *p = begin;
    while (p != end && isDigit(p->unicode()) && epoch <= INT_MAX) {
        epoch = epoch * 10 + (p->unicode() - '0');
        ++p;
    }
    if (p != begin && p != end && p->unicode() == ':' && epoch <= INT_MAX) {
        version.epoch = epoch;
        begin = p + 1;
    }

    const QChar *hyphen = end;
    while (hyphen != begin && hyphen[-1].unicode() != '-')
        --hyphen;
    if (hyphen != begin) {
        version.upstream = {begin, hyphen - 1};
        version.revision = {hyphen, end};
    } else {
        version.upstream = {begin, end};
        version.revision = {end, end};
    }
    return version;
}

int sign(qint64 value)
{
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

} // namespace

LocalSoftwareManager::LocalSoftwareManager(QObject *parent)
    : QObject(parent)
{
}

LocalSoftwareManager::~LocalSoftwareManager() = default;

// Runs `onPackage(name, version)` for each installed package of the dpkg
// status file, under the process-wide reading mutex. False when the file
// cannot be opened.
template <typename Callback>
bool LocalSoftwareManager::forEachStatusPackage(Callback onPackage)
{
    QMutexLocker locker(&g_dpkgStatusMutex);
    const QString path = SystemPaths::dpkgStatus();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0
        && forEachInstalledPackageIn(fd, [&onPackage](const ByteRange &package, const ByteRange &version) {
               onPackage(package.toString(), version.toString());
           });
    if (!read)
        qDebug() << "LocalSoftwareManager::readDpkgStatus cannot read" << path << ::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return read;
}

void LocalSoftwareManager::readDpkgStatus(QVariantList &out)
{
    forEachStatusPackage([&out](const QString &package, const QString &version) {
        out.append(QVariant::fromValue(installedRecord(package, version)));
    });
}

bool LocalSoftwareManager::readInstalledPackages(QVector<InstalledPackage> &out)
{
    return forEachStatusPackage([&out](const QString &package, const QString &version) {
        out.append({package, version});
    });
}

bool LocalSoftwareManager::visitInstalledPackages(
    const std::function<void(const QString &name, const QString &version)> &onPackage)
{
    return forEachStatusPackage(onPackage);
}

SoftwareModel LocalSoftwareManager::getLocalSoftware(const QString &packageName)
{
    QVariantList installed;
    readDpkgStatus(installed);
    SoftwareModel result;
    for (const QVariant &element : qAsConst(installed)) {
        const SoftwareModel model = element.value<SoftwareModel>();
        if (model.packageName == packageName)
            result = model;
    }
    return result;
}

void LocalSoftwareManager::listDpkgPackages(QVariantList &out)
{
    const QString adminDir = QFileInfo(SystemPaths::dpkgStatus()).absolutePath();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("dpkg"),
                  {QStringLiteral("--admindir=") + adminDir, QStringLiteral("-l")},
                  QIODevice::ReadWrite);
    process.waitForFinished(kDpkgListTimeoutMs);

    while (process.canReadLine()) {
        const QString line = QString::fromUtf8(process.readLine());
        const QString trimmedLine = line.trimmed();
        if (!trimmedLine.startsWith(QLatin1String("ii")) && !trimmedLine.startsWith(QLatin1String("un")))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        SoftwareModel model;
        model.packageName = fields.at(1);
        model.cv = fields.at(2);
        out.append(QVariant::fromValue(model));
    }
    process.close();
}

QString LocalSoftwareManager::leadingDigits(const QString &text)
{
    int length = 0;
    while (length < text.size() && isDigit(text.at(length).unicode()))
        ++length;
    return text.left(length);
}

int LocalSoftwareManager::compareVersionStrings(const QString &a, const QString &b)
{
    const DebianVersion x = splitVersion(a);
    const DebianVersion y = splitVersion(b);
    if (x.epoch != y.epoch)
        return sign(x.epoch - y.epoch);
    const int upstream = compareFragment(x.upstream, y.upstream);
    if (upstream)
        return sign(upstream);
    return sign(compareFragment(x.revision, y.revision));
}

bool LocalSoftwareManager::versionLessThan(const QString &a, const QString &b)
{
    if (a == b)
        return false;
    return compareVersionStrings(a, b) < 0;
}

bool LocalSoftwareManager::dpkgCompareVersions(const char *a, const char *b, char relation)
{
    const char *relationText = relation == 0 ? "=" : (relation == 1 ? ">>" : "<<");
    const pid_t child = fork();
    if (child < 0) {
        qWarning() << "LocalSoftwareManager::dpkgCompareVersions: fork failed";
        return false;
    }
    if (child == 0) {
        char *const argv[] = {const_cast<char *>(kDpkgProgram),
                              const_cast<char *>("--compare-versions"), const_cast<char *>(a),
                              const_cast<char *>(relationText), const_cast<char *>(b), nullptr};
        execv(kDpkgProgram, argv);
        _exit(1);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
