/*
 * Tests LocalSoftwareManager from two sides: its version order and its reading of dpkg's package
 * status. The version tests send fixed pairs and pairs collected on this machine through
 * compareVersionStrings and hold the answers against dpkg's own, which dpkgOrder gets from the
 * dpkg program and dpkgModuleOrder from Perl. Both helpers return one number per pair in input
 * order, or an empty list when a step fails, so callers check the size or the whole list first.
 * The status tests set up a TestEnv::TempRoot, let a manager read the status in it, and compare
 * the records as the text made by describe.
 */
#include "client/database/localsoftwaremanager.h"
#include "tests/database/dpkgroot.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using VersionPair = QPair<QString, QString>;

// Asks the real dpkg for the order of every pair (1, 0, -1; 2 where dpkg
// rejects a version). Pairs are split into a few chunks that run side by side.
QVector<int> dpkgOrder(const QVector<VersionPair> &pairs)
{
    // The chunk size is rounded up so that eight chunks hold all pairs: 200 pairs give 25 each,
    // and a single pair gives size 1, which fills chunk0 and leaves the other seven files empty.
    // An empty chunk still gets an empty .out file, so the read loop below finds all eight.
    const int kChunks = 8;
    QTemporaryDir dir;
    const int chunkSize = (pairs.size() + kChunks - 1) / kChunks;
    for (int c = 0; c < kChunks; ++c) {
        QFile f(dir.filePath(QStringLiteral("chunk%1").arg(c)));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // The start of a late chunk can lie past the end of the list. With 9 pairs the size is 2,
        // so chunk5 would start at 10 and writes nothing.
        for (int i = c * chunkSize; i < qMin(pairs.size(), (c + 1) * chunkSize); ++i)
            f.write(pairs[i].first.toUtf8() + '\t' + pairs[i].second.toUtf8() + '\n');
    }
    // The directory arrives as $0. The shell expands chunk* once, before the loop body runs, so
    // the new .out files are not taken as input. Exit code 0 means "lt" holds; 1 means it does
    // not, and a second call with "gt" tells newer from equal; other codes become 2. Without the
    // wait, the .out files could be read half written. Tab is white space to read, so an empty
    // first version would vanish and the second take its place; callers must not pass one.
    const QString script = QStringLiteral(
        "cd \"$0\" || exit 1\n"
        "for c in chunk*; do\n"
        "  ( while IFS=\"$(printf '\\t')\" read -r a b; do\n"
        "      dpkg --compare-versions \"$a\" lt \"$b\" 2>/dev/null; r=$?\n"
        "      if [ $r = 0 ]; then echo -1; elif [ $r = 1 ]; then\n"
        "        if dpkg --compare-versions \"$a\" gt \"$b\" 2>/dev/null; then echo 1; else echo 0; fi\n"
        "      else echo 2; fi\n"
        "    done < \"$c\" > \"$c.out\" ) &\n"
        "done\n"
        "wait\n");
    if (TestEnv::run(QStringLiteral("sh"), {QStringLiteral("-c"), script, dir.path()}, nullptr, 600000) != 0)
        return {};
    // Reading the outputs by chunk number restores the input order, whichever subshell finished
    // first. The newline after the last number leaves an empty piece in the split, which must not
    // count as a result.
    QVector<int> result;
    for (int c = 0; c < kChunks; ++c) {
        QFile f(dir.filePath(QStringLiteral("chunk%1.out").arg(c)));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                result.append(line.toInt());
        }
    }
    return result;
}

// dpkg's order of every pair (1, 0, -1; 2 where a version is invalid) from
// Dpkg::Version, the comparison dpkg ships for its own tools, in one process
// for the whole corpus: a process per pair takes minutes on a busy machine.
QVector<int> dpkgModuleOrder(const QVector<VersionPair> &pairs)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("pairs")));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    for (const VersionPair &p : pairs)
        f.write(p.first.toUtf8() + '\t' + p.second.toUtf8() + '\n');
    // Closing writes out what is still buffered. The file object lives on while perl runs, so
    // without this perl could see only part of the pairs.
    f.close();
    QByteArray out;
    // The -n switch runs this once per input line. A pair with a rejected version still prints a
    // line, the 2, so that the result at index i belongs to pairs[i].
    const QString script = QStringLiteral(
        "chomp; my ($x, $y) = split /\\t/, $_, 2;"
        "print((version_check($x) && version_check($y)) ? version_compare($x, $y) : 2, \"\\n\");");
    if (TestEnv::run(QStringLiteral("perl"), {QStringLiteral("-MDpkg::Version"), QStringLiteral("-ne"), script,
                                              f.fileName()},
                     &out, 600000) != 0)
        return {};
    QVector<int> result;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            result.append(line.toInt());
    }
    return result;
}

// Package and Version lines of a control-style text, as name -> versions.
void collectVersions(const QByteArray &text, QMap<QString, QSet<QString>> *versions)
{
    // The name stays set until the next Package line, so a version belongs to the nearest package
    // above it, and a version before the first package is dropped. Both prefixes are 9 characters
    // long, hence mid(9). The set keeps a version found in several lists once.
    QString package;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("Package: "))
            package = QString::fromUtf8(line.mid(9)).trimmed();
        else if (line.startsWith("Version: ") && !package.isEmpty())
            (*versions)[package].insert(QString::fromUtf8(line.mid(9)).trimmed());
    }
}

// Version pairs of this machine: every pair of versions of one package in
// the apt lists and the dpkg status (read only), then neighbouring packages'
// versions, up to `limit` pairs.
QVector<VersionPair> machineCorpus(int limit)
{
    // A status file that cannot be opened just adds nothing; the caller decides whether the corpus
    // is large enough.
    QMap<QString, QSet<QString>> versions;
    QFile status(QStringLiteral("/var/lib/dpkg/status"));
    if (status.open(QIODevice::ReadOnly))
        collectVersions(status.readAll(), &versions);
    const QStringList lists = QDir(QStringLiteral("/var/lib/apt/lists"))
                                  .entryList({QStringLiteral("*_Packages*")}, QDir::Files, QDir::Name);
    for (const QString &list : lists) {
        QByteArray text;
        // apt-helper unpacks lists that are stored compressed, and grep cuts them down to the two
        // fields collectVersions reads. The exit code is not used: a list that fails adds only
        // what reached `text`. The path goes in as $0, so the shell does not parse it as part of
        // the script.
        TestEnv::run(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("/usr/lib/apt/apt-helper cat-file \"$0\" | grep -E '^(Package|Version): '"),
                      QStringLiteral("/var/lib/apt/lists/") + list},
                     &text);
        collectVersions(text, &versions);
    }

    QVector<VersionPair> pairs;
    QStringList previous;
    QVector<VersionPair> neighbours;
    for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
        // QSet has no fixed order, so sorting keeps the corpus the same from run to run. This is
        // text order, not version order: "1.10" comes before "1.9". Versions a, b and c give the
        // pairs ab, ac and bc. The list is never empty, because collectVersions makes a key only
        // when it inserts a version, so first() is valid here.
        QStringList list = it.value().values();
        list.sort();
        for (int i = 0; i < list.size(); ++i) {
            for (int j = i + 1; j < list.size() && pairs.size() < limit; ++j)
                pairs.append({list[i], list[j]});
        }
        if (!previous.isEmpty() && neighbours.size() < limit)
            neighbours.append({previous.first(), list.first()});
        previous = list;
    }
    // Neighbours only fill the room left by real version pairs. Taking one in seven spreads them
    // over the package names: with a limit of 3000 there are at most 3000 neighbours, of which at
    // most 429 are used.
    for (int i = 0; pairs.size() < limit && i < neighbours.size(); i += 7)
        pairs.append(neighbours[i]);
    return pairs;
}

// Gives "name=version" parts in list order, so a comparison checks the order as well. An empty
// list gives the empty text, which rows below use for "no package expected". A variant of another
// type reads as a default record and shows up as a bare "=".
QString describe(const QVariantList &records)
{
    QStringList parts;
    for (const QVariant &v : records) {
        const SoftwareModel m = v.value<SoftwareModel>();
        parts << m.packageName + QLatin1Char('=') + m.cv;
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data is not a test
// of its own; it supplies the rows for the slot with the same name before the ending.
class TestLocalSoftwareManager : public QObject
{
    Q_OBJECT

private slots:
    void compareVersionStrings_data();
    void compareVersionStrings();
    void versionOrderAgreesWithDpkgOnMachineCorpus();
    void versionLessThan_data();
    void versionLessThan();
    void leadingDigits_data();
    void leadingDigits();
    void dpkgCompareVersions_data();
    void dpkgCompareVersions();
    void readStatusFile_data();
    void readStatusFile();
    void readStatusMissingFileAppendsNothing();
    void readStatusOfRealDpkgDatabase();
    void listDpkgPackages();
};

void TestLocalSoftwareManager::compareVersionStrings_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    // `expected` is 1 when a is newer, -1 when it is older and 0 when both rank the same. Digit
    // runs compare as numbers, so 10 beats 9 here although "1" sorts before "9" as text.
    QTest::newRow("numeric runs") << "1.10" << "1.9" << 1;
    QTest::newRow("first run decides") << "2.0" << "10.0" << -1;
    QTest::newRow("leading zeros") << "1.007" << "1.7" << 0;
    QTest::newRow("empty equals zero") << "" << "0" << 0;
    QTest::newRow("empty before five") << "" << "5" << -1;
    // The part before the first digit is compared first: "release" against nothing. A letter ranks
    // after the end of the text, so a is newer before any number is looked at.
    QTest::newRow("letters before digits") << "release1.2" << "1.2" << 1;
    QTest::newRow("shorter is older") << "1.2" << "1.2.1" << -1;
    QTest::newRow("epoch wins") << "1:2.0" << "2.0" << 1;
    QTest::newRow("zero epoch") << "0:2.0" << "2.0" << 0;
    QTest::newRow("epoch over upstream") << "1:0.1" << "0:99" << 1;
    // These runs guard against converting digits to a number type. The first does not fit in 32
    // bits. The next two differ only in their 18th digit, which a double cannot tell apart.
    QTest::newRow("huge run") << "99999999999" << "1" << 1;
    QTest::newRow("huge runs differ late") << "1.123456789012345678" << "1.123456789012345679" << -1;
    // A tilde ranks before everything, even the end of the text, then come the end, letters, and
    // other characters. That is why "1.0a" is older than "1.0+", although the character code of
    // "+" is the lower one.
    QTest::newRow("tilde before end") << "1.0~rc1" << "1.0" << -1;
    QTest::newRow("tilde before tilde") << "1.0~~" << "1.0~" << -1;
    QTest::newRow("tilde before letters") << "1.0~a" << "1.0a" << -1;
    QTest::newRow("letter before plus") << "1.0a" << "1.0+" << -1;
    QTest::newRow("end before letter") << "1.0" << "1.0a" << -1;
    QTest::newRow("plus before dot") << "1+1" << "1.1" << -1;
    QTest::newRow("revision") << "1.0-2" << "1.0-10" << -1;
    QTest::newRow("missing revision is zero") << "1.0" << "1.0-0" << 0;
    // The revision starts after the last hyphen. Both upstream parts are "1.0-beta", so the
    // revisions 2 and 10 decide.
    QTest::newRow("hyphen in upstream") << "1.0-beta-2" << "1.0-beta-10" << -1;
    QTest::newRow("upstream before revision") << "1.1-1" << "1.0-9" << 1;
    QTest::newRow("debian revisions") << "2.36.1-8+deb12u1" << "2.36.1-8" << 1;
    QTest::newRow("security suffix") << "1.2.3-1+deb12u1" << "1.2.3-1+b1" << 1;
    QTest::newRow("ubuntu style") << "1.0-1ubuntu1" << "1.0-1" << 1;
    QTest::newRow("equal texts") << "3:4.5.6-7" << "3:4.5.6-7" << 0;
    QTest::newRow("upper before lower") << "1.0A" << "1.0a" << -1;
    QTest::newRow("surrounding blanks") << " 1.0 " << "1.0" << 0;
    // The texts share "1.1", which ends in the middle of a digit run. Comparing only what is left,
    // "0" against nothing, would give equal; the whole runs 10 and 1 must be compared. The rows
    // below that start with "common text" cover the same border with zeros and a tilde.
    QTest::newRow("common text inside a run") << "1.10" << "1.1" << 1;
    QTest::newRow("common text with leading zero") << "1.01" << "1.1" << 0;
    QTest::newRow("common text then zeros") << "1.0" << "1.00" << 0;
    QTest::newRow("common text then tilde") << "1.0~rc1" << "1.0~rc10" << -1;
}

void TestLocalSoftwareManager::compareVersionStrings()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    // The result must be exactly -1, 0 or 1, as plain numbers are compared. Swapping the arguments
    // must turn the sign: 1.10 against 1.9 gives 1, and 1.9 against 1.10 gives -1.
    QCOMPARE(LocalSoftwareManager::compareVersionStrings(a, b), expected);
    QCOMPARE(LocalSoftwareManager::compareVersionStrings(b, a), -expected);
    // Rows with an empty side, or with blanks around a, are checked against the table alone. For
    // the rest dpkg confirms the table itself. The size is checked before first(), which must not
    // be called on the empty list that dpkgOrder returns on failure.
    if (!a.isEmpty() && !b.isEmpty() && a.trimmed() == a) {
        const QVector<int> dpkg = dpkgOrder({{a, b}});
        QCOMPARE(dpkg.size(), 1);
        QCOMPARE(dpkg.first(), expected);
    }
}

void TestLocalSoftwareManager::versionOrderAgreesWithDpkgOnMachineCorpus()
{
    const QVector<VersionPair> pairs = machineCorpus(3000);
    if (pairs.size() < 20)
        QSKIP("too few package versions on this machine for a corpus");
    const QVector<int> dpkg = dpkgModuleOrder(pairs);
    // A failed perl run gives an empty list and stops the test here, before dpkg[i] is read by the
    // same index as pairs[i].
    QCOMPARE(dpkg.size(), pairs.size());

    // The dpkg program itself on an even spread of 200 pairs, so the module
    // is known to stand for it on this machine.
    QVector<VersionPair> spread;
    QVector<int> expected;
    // Integer division makes 200 a rough figure. 3000 pairs give a step of 15 and exactly 200
    // pairs; 399 give a step of 1 and all 399; fewer than 200 also use them all.
    const int step = qMax(1, pairs.size() / 200);
    for (int i = 0; i < pairs.size(); i += step) {
        spread.append(pairs[i]);
        expected.append(dpkg[i]);
    }
    // Rejected pairs take part too: both helpers report them as 2, so the program and the module
    // must also agree on what is invalid.
    QCOMPARE(dpkgOrder(spread), expected);
    int compared = 0;
    QStringList disagreements;
    for (int i = 0; i < pairs.size(); ++i) {
        if (dpkg[i] == 2)
            continue; // dpkg rejects one of the versions
        ++compared;
        const int ours = LocalSoftwareManager::compareVersionStrings(pairs[i].first, pairs[i].second);
        if (ours != dpkg[i])
            disagreements << QStringLiteral("%1 vs %2: dpkg %3, ours %4")
                                 .arg(pairs[i].first, pairs[i].second)
                                 .arg(dpkg[i])
                                 .arg(ours);
    }
    qInfo("compared %d version pairs with dpkg", compared);
    // The message shows the first ten disagreements at most, so that one broken rule does not
    // flood the log.
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.mid(0, 10).join(QLatin1Char('\n'))));
    // Keeps the test from passing on a corpus that was mostly skipped. With 20 pairs the bound is
    // 18, so at least 19 must have been compared.
    QVERIFY(compared > pairs.size() * 9 / 10);
}

// The order is strict: versions that rank the same give false in both directions, even when their
// texts differ, as with 1.007 and 1.7. An empty version counts as older than 1.0.
void TestLocalSoftwareManager::versionLessThan_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("expected");
    QTest::newRow("equal texts") << "1.0-1" << "1.0-1" << false;
    QTest::newRow("equal by order, not by text") << "1.007" << "1.7" << false;
    QTest::newRow("older") << "1.9" << "1.10" << true;
    QTest::newRow("newer") << "1:0.1" << "2.0" << false;
    QTest::newRow("tilde prerelease") << "2.0~beta" << "2.0" << true;
    QTest::newRow("empty installed version") << "" << "1.0" << true;
}

void TestLocalSoftwareManager::versionLessThan()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, expected);
    QCOMPARE(LocalSoftwareManager::versionLessThan(a, b), expected);
}

// The result is text, not a number, so "0042" keeps its zeros. Without a digit at the start it is
// empty, even if digits follow later, as in "v1.2".
void TestLocalSoftwareManager::leadingDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("digits then dot") << "123.4" << "123";
    QTest::newRow("all digits") << "0042" << "0042";
    QTest::newRow("no leading digit") << "v1.2" << "";
    QTest::newRow("empty") << "" << "";
}

void TestLocalSoftwareManager::leadingDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(LocalSoftwareManager::leadingDigits(text), expected);
}

// The relation is a small number, not a character: 0 asks whether a equals b, 1 whether a is
// newer, 2 whether a is older. The pair 1.0~rc1 and 1.0 is asked both ways, giving false for 1 and
// true for 2.
void TestLocalSoftwareManager::dpkgCompareVersions_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("relation");
    QTest::addColumn<bool>("expected");
    QTest::newRow("equal") << QByteArray("1.0") << QByteArray("1.0-0") << 0 << true;
    QTest::newRow("not equal") << QByteArray("1.0") << QByteArray("1.1") << 0 << false;
    QTest::newRow("newer") << QByteArray("1:1.0") << QByteArray("2.0") << 1 << true;
    QTest::newRow("not newer") << QByteArray("1.0~rc1") << QByteArray("1.0") << 1 << false;
    QTest::newRow("older") << QByteArray("1.0~rc1") << QByteArray("1.0") << 2 << true;
}

void TestLocalSoftwareManager::dpkgCompareVersions()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, relation);
    QFETCH(bool, expected);
    QCOMPARE(LocalSoftwareManager::dpkgCompareVersions(a.constData(), b.constData(), char(relation)),
             expected);
}

void TestLocalSoftwareManager::readStatusFile_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("expected");

    // The indented "Package: fake" belongs to the description, so it must not start a new package.
    // Priority stands between Status and Version to show that the two need not be neighbours.
    const QByteArray installed = "Package: zz-one\nStatus: install ok installed\nPriority: optional\n"
                                 "Version: 1.0-1\nDescription: one\n a long\n Package: fake\n .\n\n";
    QTest::newRow("installed with continuation lines") << installed << "zz-one=1.0-1";
    QTest::newRow("held package is installed")
        << QByteArray("Package: zz-held\nStatus: hold ok installed\nVersion: 2.0\n\n") << "zz-held=2.0";
    // The last word of Status decides, not the first: "deinstall ok installed" is still on the
    // disk. The word must match whole, since "half-installed" and "not-installed" below also end
    // in "installed".
    QTest::newRow("selected for removal is still installed")
        << QByteArray("Package: zz-rm\nStatus: deinstall ok installed\nVersion: 3\n\n") << "zz-rm=3";
    // Leaving out the first stanza must not carry its version over or swallow the stanza behind
    // it.
    QTest::newRow("config files only, then next package")
        << QByteArray("Package: zz-cfg\nStatus: deinstall ok config-files\nVersion: 1.0\n\n") + installed
        << "zz-one=1.0-1";
    QTest::newRow("half installed and not installed")
        << QByteArray("Package: zz-half\nStatus: install reinstreq half-installed\nVersion: 1\n\n"
                      "Package: zz-none\nStatus: purge ok not-installed\n\n")
        << "";
    QTest::newRow("epoch kept")
        << QByteArray("Package: zz-epoch\nStatus: install ok installed\nVersion: 1:2.3-1\n\n")
        << "zz-epoch=1:2.3-1";
    QTest::newRow("no newline at end, file order")
        << QByteArray("Package: b\nStatus: install ok installed\nVersion: 2\n\n"
                      "Package: a\nStatus: install ok installed\nVersion: 1")
        << "b=2;a=1";
    QTest::newRow("crlf and several blank lines")
        << QByteArray("\r\n\r\nPackage: zz-crlf\r\nStatus: install ok installed\r\nVersion: 4.1\r\n\r\n")
        << "zz-crlf=4.1";
    // One stanza of 100000 lines with 30 bytes each, about 3 MB. The package behind it is found
    // only if the whole file is read.
    QTest::newRow("several megabytes, last package at the end")
        << QByteArray("Package: zz-first\nStatus: install ok installed\nVersion: 1\nDescription: d\n")
               + QByteArray(" a line of a long description\n").repeated(100000)
               + "\nPackage: zz-last\nStatus: install ok installed\nVersion: 2\n\n"
        << "zz-first=1;zz-last=2";
    QByteArray many;
    QStringList manyExpected;
    // The stanzas grow with the digits of i, so block borders fall at changing places inside them.
    // In the expected text arg(i) fills both %1 marks: 12 gives "zz-12=12".
    for (int i = 0; i < 3000; ++i) {
        many += "Package: zz-" + QByteArray::number(i) + "\nStatus: install ok installed\nVersion: "
            + QByteArray::number(i) + "\nDescription: d\n a line of a long description\n\n";
        manyExpected << QStringLiteral("zz-%1=%1").arg(i);
    }
    QTest::newRow("stanzas across many read blocks") << many << manyExpected.join(QLatin1Char(';'));
    QTest::newRow("package without version is skipped")
        << QByteArray("Package: zz-nov\nStatus: install ok installed\n\n") << "";
}

void TestLocalSoftwareManager::readStatusFile()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, expected);
    TestEnv::TempRoot root;
    QVERIFY(root.writeFile(QStringLiteral("/var/lib/dpkg/status"), status));

    // The entry already in the list shows that readDpkgStatus appends and neither clears nor
    // replaces what the caller had.
    QVariantList out{QVariant::fromValue(QStringLiteral("kept"))};
    LocalSoftwareManager manager;
    manager.readDpkgStatus(out);
    QCOMPARE(out.first().toString(), QStringLiteral("kept"));
    out.removeFirst();
    QCOMPARE(describe(out), expected);
    for (const QVariant &v : qAsConst(out)) {
        const SoftwareModel m = v.value<SoftwareModel>();
        // The file gives only name and version; the other values are fixed. The new version starts
        // out equal to the current one, and 3 is the number TestRecords expects for
        // SoftwareStatus::Installed.
        QCOMPARE(m.nv, m.cv);
        QCOMPARE(m.size, 200);
        QCOMPARE(m.status, short(3));
        QCOMPARE(m.softwareId, qint64(-1));
        QCOMPARE(m.iv, QStringLiteral(""));
    }
}

void TestLocalSoftwareManager::readStatusMissingFileAppendsNothing()
{
    TestEnv::TempRoot root;
    // Removing the file works whether or not the root came with one. Without it the list stays
    // empty, and looking up a name gives a record with an empty packageName, which is how "not
    // found" is told.
    QFile::remove(root.path(QStringLiteral("/var/lib/dpkg/status")));
    QVariantList out;
    LocalSoftwareManager manager;
    manager.readDpkgStatus(out);
    QVERIFY(out.isEmpty());
    QVERIFY(manager.getLocalSoftware(QStringLiteral("anything")).packageName.isEmpty());
}

void TestLocalSoftwareManager::readStatusOfRealDpkgDatabase()
{
    TestEnv::TempRoot root;
    QVERIFY(DpkgRoot::prepare(root.root()));
    QTemporaryDir work;
    const QStringList debs{
        DpkgRoot::buildDeb(work.path(), QStringLiteral("zz-plain"), QStringLiteral("1.0-1")),
        DpkgRoot::buildDeb(work.path(), QStringLiteral("zz-held"), QStringLiteral("2.0")),
        DpkgRoot::buildDeb(work.path(), QStringLiteral("zz-gone"), QStringLiteral("0.5"), true),
        DpkgRoot::buildDeb(work.path(), QStringLiteral("zz-epoch"), QStringLiteral("1:2.3-1")),
        DpkgRoot::buildDeb(work.path(), QStringLiteral("zz-marked"), QStringLiteral("7~rc1")),
    };
    for (const QString &deb : debs)
        QVERIFY(!deb.isEmpty());
    // All packages go in first; the selections and the removal then act on installed ones. Marking
    // zz-marked for removal removes nothing, as no later dpkg call acts on it.
    QCOMPARE(DpkgRoot::dpkg(root.root(), QStringList{QStringLiteral("-i")} + debs), 0);
    QCOMPARE(DpkgRoot::setSelection(root.root(), QStringLiteral("zz-held"), QStringLiteral("hold")), 0);
    QCOMPARE(DpkgRoot::setSelection(root.root(), QStringLiteral("zz-marked"), QStringLiteral("deinstall")),
             0);
    QCOMPARE(DpkgRoot::dpkg(root.root(), {QStringLiteral("-r"), QStringLiteral("zz-gone")}), 0);

    QVariantList out;
    LocalSoftwareManager manager;
    manager.readDpkgStatus(out);
    // The names come out sorted though they were installed in another order: dpkg writes its
    // status that way, and the reader keeps the file's order. zz-gone is missing after the
    // removal, while the held and the marked package stay.
    QCOMPARE(describe(out), QStringLiteral("zz-epoch=1:2.3-1;zz-held=2.0;zz-marked=7~rc1;zz-plain=1.0-1"));

    QCOMPARE(manager.getLocalSoftware(QStringLiteral("zz-held")).cv, QStringLiteral("2.0"));
    QVERIFY(manager.getLocalSoftware(QStringLiteral("zz-gone")).packageName.isEmpty());
}

void TestLocalSoftwareManager::listDpkgPackages()
{
    TestEnv::TempRoot root;
    QVERIFY(root.writeFile(
        QStringLiteral("/var/lib/dpkg/status"),
        "Package: zz-ii\nStatus: install ok installed\nArchitecture: all\nVersion: 1:1.5-2\n"
        "Maintainer: T <t@example.invalid>\nDescription: d\n\n"
        "Package: zz-rc\nStatus: deinstall ok config-files\nArchitecture: all\nVersion: 1.0\n"
        "Maintainer: T <t@example.invalid>\nDescription: d\n\n"));
    QVariantList out;
    LocalSoftwareManager().listDpkgPackages(out);
    QCOMPARE(describe(out), QStringLiteral("zz-ii=1:1.5-2"));
    // Unlike readDpkgStatus, which sets 3, this listing leaves the status at -1, the default of
    // SoftwareModel. The package with only its configuration left is not listed.
    QCOMPARE(out.first().value<SoftwareModel>().status, short(-1));
}

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
ZZ_TEST_GUILESS_MAIN(TestLocalSoftwareManager)
#include "TestLocalSoftwareManager.moc"
