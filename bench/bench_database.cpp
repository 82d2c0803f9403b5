// Figures for the local store database, printed side by side:
//  1. reading a dpkg status (a synthetic one of 10,000 packages, and the file
//     named by --dpkg-status, say this machine's /var/lib/dpkg/status)
//     against libapt-pkg's tag-file parse of the same file, which must find
//     the same installed packages;
//  2. Debian version comparison against libapt-pkg's, on the version pairs of
//     those statuses and of the package lists in SystemPaths' apt lists
//     directory (this machine's unless ZUZUZOZO_ROOT names another root),
//     and agreement with "dpkg --compare-versions";
//  3. catalogue search pages (searchSoftwarePage) on catalogues of 10,000 and
//     100,000 rows, beside bare SQLite running the count and the page
//     statement of the same search on the same file through one connection
//     that stays open (goal: within 3x).
// libapt-pkg is initialised inside a temporary root so that it reads nothing
// of the real system's configuration.
// Usage: bench_database [status] [--dpkg-status FILE]
// ("status" runs part 1 alone).

#include <apt-pkg/configuration.h>
#include <apt-pkg/debversion.h>
#include <apt-pkg/fileutl.h>
#include <apt-pkg/init.h>
#include <apt-pkg/pkgsystem.h>
#include <apt-pkg/tagfile.h>

#include "bench/benchfailure.h"
#include "bench/benchsupport.h"
#include "client/common/systempaths.h"
#include "client/database/connection.h"
#include "client/database/isoftwaredao.h"
#include "client/database/localsoftwaremanager.h"
#include "client/database/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bench::aptReadStatus;
using Bench::medianMs;
using Bench::writeFile;

// Points libapt-pkg at `root` before anything reads its configuration.
bool initAptInRoot(const QString &root)
{
    const std::string r = root.toStdString();
    for (const char *dir : {"/etc/apt/apt.conf.d", "/etc/apt/preferences.d", "/etc/apt/sources.list.d",
                            "/etc/apt/trusted.gpg.d", "/var/lib/apt/lists/partial",
                            "/var/cache/apt/archives/partial", "/var/log/apt"})
        QDir().mkpath(root + QLatin1String(dir));
    _config->Set("Dir", r + "/");
    if (!pkgInitConfig(*_config))
        return false;
    _config->Set("Dir::State::lists", r + "/var/lib/apt/lists/");
    _config->Set("Dir::State::status", r + "/var/lib/dpkg/status");
    _config->Set("Dir::State::extended_states", r + "/var/lib/apt/extended_states");
    _config->Set("Dir::Cache", r + "/var/cache/apt/");
    _config->Set("Dir::Cache::pkgcache", "");
    _config->Set("Dir::Cache::srcpkgcache", "");
    _config->Set("Dir::Cache::archives", r + "/var/cache/apt/archives/");
    _config->Set("Dir::Etc::sourcelist", r + "/etc/apt/sources.list");
    _config->Set("Dir::Etc::sourceparts", r + "/etc/apt/sources.list.d/");
    _config->Set("Dir::Etc::trustedparts", r + "/etc/apt/trusted.gpg.d/");
    _config->Set("Dir::Etc::preferences", r + "/etc/apt/preferences");
    _config->Set("Dir::Etc::preferencesparts", r + "/etc/apt/preferences.d/");
    _config->Set("Dir::Log", r + "/var/log/apt/");
    _config->Set("APT::Architecture", "amd64");
    _config->Clear("APT::Architectures");
    _config->Set("APT::Architectures::", "amd64");
    _config->Set("APT::Sandbox::User", "root");
    return pkgInitSystem(*_config, _system);
}

QByteArray syntheticStatus(int packages)
{
    QByteArray out;
    const char *states[] = {"install ok installed", "install ok installed", "hold ok installed",
                            "deinstall ok config-files", "install ok installed"};
    for (int i = 0; i < packages; ++i) {
        out += "Package: synthetic-package-" + QByteArray::number(i) + "\n";
        out += QByteArray("Status: ") + states[i % 5] + "\n";
        out += "Priority: optional\nSection: libs\nInstalled-Size: " + QByteArray::number(100 + i % 900) + "\n";
        out += "Maintainer: Synthetic Maintainers <synthetic@example.invalid>\n";
        out += "Architecture: amd64\nMulti-Arch: same\nSource: synthetic-source-" + QByteArray::number(i / 3) + "\n";
        out += "Version: " + QByteArray::number(i % 7) + ":" + QByteArray::number(1 + i % 13) + "."
            + QByteArray::number(i % 101) + "-" + QByteArray::number(1 + i % 5) + "+deb12u1\n";
        out += "Depends: libc6 (>= 2.36), libsynthetic" + QByteArray::number(i % 50) + " (>= 1.0)\n";
        out += "Description: synthetic package number " + QByteArray::number(i) + "\n";
        out += " A longer description that spans a few lines, as real packages do.\n";
        out += " .\n It has a second paragraph, too.\n";
        out += "Homepage: https://example.invalid/synthetic\n\n";
    }
    return out;
}

// `root` holds a copy of `file` as its dpkg status.
void benchStatus(const QString &label, const QString &file, const QString &root)
{
    const std::string path = (root + QStringLiteral("/var/lib/dpkg/status")).toStdString();
    qputenv("ZUZUZOZO_ROOT", root.toLocal8Bit());
    std::printf("  %s: %s\n", qPrintable(label), qPrintable(file));
    int ours = 0;
    const double oursMs = medianMs(21, [&] {
        QVariantList out;
        LocalSoftwareManager().readDpkgStatus(out);
        ours = out.size();
    });
    // The service's read: name and version pairs, as libapt's below.
    int pairs = 0;
    const double pairsMs = medianMs(21, [&] {
        QVector<InstalledPackage> out;
        LocalSoftwareManager().readInstalledPackages(out);
        pairs = out.size();
    });
    size_t apt = 0;
    const double aptMs = medianMs(21, [&] { apt = aptReadStatus(path); });
    // Ratios of reads that found different packages compare nothing.
    Bench::require(apt > 0 && ours == int(apt) && pairs == int(apt),
                   QString::asprintf("%s: libapt-pkg read %zu installed packages, ours %d, ours as pairs %d",
                                     qPrintable(label), apt, ours, pairs));
    std::printf("    ours          %7.2f ms (%5d installed)  libapt %7.2f ms (%5zu installed)  ratio %.2f\n",
                oursMs, ours, aptMs, apt, oursMs / aptMs);
    std::printf("    ours as pairs %7.2f ms (%5d installed)  ratio %.2f\n", pairsMs, pairs, pairsMs / aptMs);
}

// ---- version pairs -----------------------------------------------------

void collectVersions(const QByteArray &text, QMap<QString, QSet<QString>> *versions)
{
    QString package;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("Package: "))
            package = QString::fromUtf8(line.mid(9)).trimmed();
        else if (line.startsWith("Version: ") && !package.isEmpty())
            (*versions)[package].insert(QString::fromUtf8(line.mid(9)).trimmed());
    }
}

// Version pairs of the dpkg statuses and of the package lists in `listsDir`.
QVector<QPair<QString, QString>> versionPairs(const QStringList &statuses, const QString &listsDir, int limit)
{
    QMap<QString, QSet<QString>> versions;
    for (const QString &file : statuses) {
        QFile status(file);
        if (status.open(QIODevice::ReadOnly))
            collectVersions(status.readAll(), &versions);
    }
    const QStringList lists = QDir(listsDir).entryList({QStringLiteral("*_Packages*")}, QDir::Files);
    for (const QString &list : lists) {
        QProcess p;
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("/usr/lib/apt/apt-helper cat-file \"$0\" | grep -E '^(Package|Version): '"),
                 listsDir + QLatin1Char('/') + list});
        p.waitForFinished(60000);
        collectVersions(p.readAllStandardOutput(), &versions);
    }
    std::printf("  versions of %s and %d package lists in %s\n", qPrintable(statuses.join(QStringLiteral(", "))),
                lists.size(), qPrintable(listsDir));
    QVector<QPair<QString, QString>> pairs;
    QString previous;
    for (auto it = versions.cbegin(); it != versions.cend() && pairs.size() < limit; ++it) {
        QStringList list = it.value().values();
        list.sort();
        for (int i = 0; i < list.size(); ++i)
            for (int j = i + 1; j < list.size() && pairs.size() < limit; ++j)
                pairs.append({list[i], list[j]});
        if (!previous.isEmpty() && pairs.size() < limit)
            pairs.append({previous, list.first()});
        previous = list.first();
    }
    return pairs;
}

// "dpkg --compare-versions" for every pair: 1, 0, -1, or 2 for a rejected one.
QVector<int> dpkgOrder(const QVector<QPair<QString, QString>> &pairs)
{
    QTemporaryDir dir;
    const int chunks = 8;
    const int size = (pairs.size() + chunks - 1) / chunks;
    for (int c = 0; c < chunks; ++c) {
        QByteArray text;
        for (int i = c * size; i < qMin(pairs.size(), (c + 1) * size); ++i)
            text += pairs[i].first.toUtf8() + '\t' + pairs[i].second.toUtf8() + '\n';
        writeFile(dir.filePath(QStringLiteral("chunk%1").arg(c)), text);
    }
    QProcess p;
    p.start(QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("cd \"$0\" || exit 1\n"
                            "for c in chunk*; do\n"
                            "  ( while IFS=\"$(printf '\\t')\" read -r a b; do\n"
                            "      dpkg --compare-versions \"$a\" lt \"$b\" 2>/dev/null; r=$?\n"
                            "      if [ $r = 0 ]; then echo -1; elif [ $r = 1 ]; then\n"
                            "        if dpkg --compare-versions \"$a\" gt \"$b\" 2>/dev/null; then echo 1; else echo 0; fi\n"
                            "      else echo 2; fi\n"
                            "    done < \"$c\" > \"$c.out\" ) &\n"
                            "done\nwait\n"),
             dir.path()});
    p.waitForFinished(-1);
    QVector<int> result;
    for (int c = 0; c < chunks; ++c) {
        QFile f(dir.filePath(QStringLiteral("chunk%1.out").arg(c)));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    result.append(line.toInt());
    }
    return result;
}

void benchVersions(const QStringList &statuses, const QString &listsDir)
{
    const QVector<QPair<QString, QString>> pairs = versionPairs(statuses, listsDir, 3000);
    if (pairs.isEmpty()) {
        Bench::fail(QStringLiteral("no version pairs"));
    }
    std::vector<std::string> a, b;
    for (const auto &pair : pairs) {
        a.push_back(pair.first.toStdString());
        b.push_back(pair.second.toStdString());
    }
    const int rounds = 200;
    long sink = 0;
    const double oursMs = medianMs(5, [&] {
        for (int r = 0; r < rounds; ++r)
            for (const auto &pair : pairs)
                sink += LocalSoftwareManager::compareVersionStrings(pair.first, pair.second);
    });
    const double aptMs = medianMs(5, [&] {
        for (int r = 0; r < rounds; ++r)
            for (size_t i = 0; i < a.size(); ++i)
                sink += debVS.DoCmpVersion(a[i].data(), a[i].data() + a[i].size(), b[i].data(),
                                         b[i].data() + b[i].size());
    });
    const double comparisons = double(rounds) * pairs.size();
    std::printf("  %d pairs x %d rounds\n", pairs.size(), rounds);
    std::printf("  ours   %7.1f ns/pair  %6.1f M pairs/s\n", oursMs * 1e6 / comparisons,
                comparisons / oursMs / 1e3);
    std::printf("  libapt %7.1f ns/pair  %6.1f M pairs/s   ratio %.2f  (checksum %ld)\n",
                aptMs * 1e6 / comparisons, comparisons / aptMs / 1e3, oursMs / aptMs, sink % 7);

    const QVector<int> dpkg = dpkgOrder(pairs);
    int compared = 0, agree = 0, aptAgree = 0;
    for (int i = 0; i < dpkg.size() && i < pairs.size(); ++i) {
        if (dpkg[i] == 2)
            continue;
        ++compared;
        if (LocalSoftwareManager::compareVersionStrings(pairs[i].first, pairs[i].second) == dpkg[i])
            ++agree;
        const int apt = debVS.CmpVersion(a[i], b[i]);
        if ((apt > 0) - (apt < 0) == dpkg[i])
            ++aptAgree;
    }
    std::printf("  agreement with dpkg --compare-versions: ours %d/%d (%.2f%%), libapt %d/%d\n", agree,
                compared, compared ? 100.0 * agree / compared : 0.0, aptAgree, compared);
}

// ---- catalogue search ----------------------------------------------------

bool fillCatalogue(int rows)
{
    createConnections(true);
    QSqlDatabase db = openConnection(QStringLiteral("db2_connection"));
    if (!db.isOpen() || !Schema::createMissingTables({db}))
        return false;
    QSqlQuery(db).exec(QStringLiteral("delete from isoftware"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into isoftware (software, id, title, size, cversion, short_desc, "
                             "score, ratercount, status, categoryId, recommend, presenter, auditor, "
                             "verified, method, isLocalSource, totalDownloadedCount) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const char *words[] = {"editor", "office", "player", "viewer", "browser", "tool", "game", "driver"};
    for (int i = 0; i < rows; ++i) {
        const QString word = QLatin1String(words[i % 8]);
        q.addBindValue(QStringLiteral("%1-%2").arg(word).arg(i));
        q.addBindValue(i + 1);
        q.addBindValue(QStringLiteral("Title %1 %2").arg(word).arg(i));
        q.addBindValue(1000 + i);
        q.addBindValue(QStringLiteral("1.%1").arg(i % 40));
        q.addBindValue(QStringLiteral("A %1 for everyday work, number %2").arg(word).arg(i));
        q.addBindValue(double(i % 50) / 10.0);
        q.addBindValue(1 + i % 9);
        q.addBindValue(1);
        q.addBindValue(1 + i % 12);
        q.addBindValue(i % 10 == 0 ? 1 : 0);
        q.addBindValue(QStringLiteral("p"));
        q.addBindValue(QStringLiteral("a"));
        q.addBindValue(1);
        q.addBindValue(0);
        q.addBindValue(0);
        q.addBindValue(i * 7 % 1000);
        if (!q.exec())
            return false;
    }
    q.clear();
    closeConnection(db);
    return true;
}

// Bare SQLite on the catalogue file: one connection, open for the whole run.
class BareCatalogue
{
public:
    explicit BareCatalogue(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~BareCatalogue() { sqlite3_close(m_db); }

    // Runs `sql` with `values`, reads every column of every row; returns the
    // number of rows, or the value of a single count.
    int run(const QString &sql, const QVariantList &values, bool count)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return -1;
        for (int i = 0; i < values.size(); ++i)
            bind(stmt, i + 1, values.at(i));
        int rows = 0, counted = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            counted = sqlite3_column_int(stmt, 0);
            for (int c = 0; !count && c < sqlite3_column_count(stmt); ++c)
                sqlite3_column_text(stmt, c);
        }
        sqlite3_finalize(stmt);
        return count ? counted : rows;
    }

private:
    static void bind(sqlite3_stmt *stmt, int index, const QVariant &value)
    {
        if (value.type() == QVariant::String) {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        } else if (value.type() == QVariant::Double) {
            sqlite3_bind_double(stmt, index, value.toDouble());
        } else {
            sqlite3_bind_int64(stmt, index, value.toLongLong());
        }
    }

    sqlite3 *m_db = nullptr;
};

// The search map searchSoftwarePage builds, for the clause builder.
QMap<QString, QVariant> searchMap(const ISoftwareModel &query, int pageNo, int pageSize)
{
    QMap<QString, QVariant> map;
    map.insert(QStringLiteral("keyword"), query.keyword);
    map.insert(QStringLiteral("sortField"), query.sortField);
    map.insert(QStringLiteral("sort"), query.sort);
    map.insert(QStringLiteral("startIndex"), QString::number((pageNo - 1) * pageSize));
    map.insert(QStringLiteral("pageSize"), QString::number(pageSize));
    return map;
}

void benchSearch(BareCatalogue &bare, const QString &label, const ISoftwareModel &query, int pageNo,
                 int pageSize)
{
    int items = 0, total = 0;
    const double ms = medianMs(31, [&] {
        const QueryPage page = ISoftwareDao().searchSoftwarePage(query, pageNo, pageSize);
        items = page.items.size();
        total = page.total;
    });

    // The same two statements: the count and the page, as the clause
    // builder writes them, with the same values.
    QMap<QString, QVariant> paged = searchMap(query, pageNo, pageSize);
    QMap<QString, QVariant> unpaged = paged;
    unpaged.remove(QStringLiteral("startIndex"));
    unpaged.remove(QStringLiteral("pageSize"));
    ISoftwareDao dao;
    QVariantList countValues, pageValues;
    const QString countSql = QStringLiteral("select count(1) from isoftware ")
        + dao.buildWhereClause(unpaged, countValues);
    const QString pageSql = QStringLiteral("select * from isoftware ") + dao.buildWhereClause(paged, pageValues);
    int bareItems = 0, bareTotal = 0;
    const double bareMs = medianMs(31, [&] {
        bareTotal = bare.run(countSql, countValues, true);
        bareItems = bare.run(pageSql, pageValues, false);
    });
    // Timings of two searches that found different rows compare nothing.
    if (items != bareItems || total != bareTotal || bareTotal < 0) {
        Bench::fail(QString::asprintf("%s: the store found %d of %d, bare SQLite %d of %d", qPrintable(label), items,
                     total, bareItems, bareTotal));
    }
    std::printf("  %-36s %7.3f ms (%2d of %6d)   bare SQLite %7.3f ms (%2d of %6d)   ratio %.2f\n",
                qPrintable(label), ms, items, total, bareMs, bareItems, bareTotal, ms / bareMs);
}

void benchCatalogue(int rows)
{
    std::printf("\ncatalogue search, %d rows (median of 31 pages; goal: within 3x bare SQLite)\n", rows);
    if (!fillCatalogue(rows)) {
        Bench::fail(QStringLiteral("could not fill the catalogue"));
    }
    BareCatalogue bare(SystemPaths::appDir() + QStringLiteral("/dudodavudevozu2.db"));
    ISoftwareDao::localSourceFilter = 0; // the catalogue rows' isLocalSource
    ISoftwareModel query;
    query.keyword = QStringLiteral("editor");
    benchSearch(bare, QStringLiteral("keyword 'editor', page 1"), query, 1, 20);
    benchSearch(bare, QStringLiteral("keyword 'editor', page 50"), query, 50, 20);
    // Pages of 30 leave a short last page at both sizes.
    benchSearch(bare, QStringLiteral("keyword 'editor', short last page"), query, rows / 8 / 30 + 1, 30);
    query.sortField = QStringLiteral("score/ratercount");
    query.sort = QStringLiteral("desc");
    benchSearch(bare, QStringLiteral("keyword 'editor', by rating, page 1"), query, 1, 20);
    query.keyword = QStringLiteral("number 4242");
    query.sortField.clear();
    benchSearch(bare, QStringLiteral("rare keyword, page 1"), query, 1, 20);
    query.keyword = QStringLiteral("no such thing");
    benchSearch(bare, QStringLiteral("keyword matching nothing"), query, 1, 20);
    ISoftwareModel everything;
    everything.sortField = QStringLiteral("totalDownloadedCount");
    everything.sort = QStringLiteral("desc");
    benchSearch(bare, QStringLiteral("no keyword, by downloads, page 1"), everything, 1, 20);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int named = args.indexOf(QStringLiteral("--dpkg-status"));
    const QString namedStatus = named >= 0 ? args.value(named + 1) : QString();
    if (named >= 0)
        args.erase(args.begin() + named, args.begin() + qMin(named + 2, args.size()));
    const bool statusOnly = args.value(0) == QLatin1String("status");
    // As the caller's environment names it: the reads below redirect SystemPaths.
    const QString listsDir = SystemPaths::aptListsDir();
    // Everything the bench makes goes with it, also when it fails.
    return Bench::run([&] {
        QTemporaryDir aptRoot, namedRoot, syntheticRoot, appRoot;
        if (!initAptInRoot(aptRoot.path())) {
            std::fprintf(stderr, "libapt-pkg did not initialise\n");
            return 1;
        }
        Bench::require(named < 0 || !namedStatus.isEmpty(), QStringLiteral("--dpkg-status needs a file"));

        std::printf("dpkg status (median of 21 reads)\n");
        const QString synthetic = syntheticRoot.path() + QStringLiteral("/var/lib/dpkg/status");
        Bench::require(writeFile(synthetic, syntheticStatus(10000)), QStringLiteral("cannot write ") + synthetic);
        benchStatus(QStringLiteral("synthetic, 10000 packages"), synthetic, syntheticRoot.path());
        QStringList statuses{synthetic};
        if (namedStatus.isEmpty()) {
            std::printf("  (a real status, such as this machine's, is read with --dpkg-status FILE)\n");
        } else {
            QFile file(namedStatus);
            Bench::require(file.open(QIODevice::ReadOnly)
                               && writeFile(namedRoot.path() + QStringLiteral("/var/lib/dpkg/status"), file.readAll()),
                           QStringLiteral("cannot read ") + namedStatus);
            benchStatus(QStringLiteral("named status"), QFileInfo(namedStatus).absoluteFilePath(), namedRoot.path());
            statuses << namedStatus;
        }
        if (statusOnly)
            return 0;

        std::printf("\nDebian version comparison\n");
        benchVersions(statuses, listsDir);

        QDir().mkpath(appRoot.path() + QStringLiteral("/var/lock"));
        QDir().mkpath(appRoot.path() + QStringLiteral("/app/data"));
        qputenv("ZUZUZOZO_APP_DIR", (appRoot.path() + QStringLiteral("/app")).toLocal8Bit());
        qputenv("ZUZUZOZO_ROOT", appRoot.path().toLocal8Bit());
        benchCatalogue(10000);
        benchCatalogue(100000);
        return 0;
    });
}
