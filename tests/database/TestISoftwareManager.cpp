/*
 * Checks how a package's install time is found from its dpkg file list, and how ISoftwareManager
 * records an installed package using catalogue data. The tests write .list files under the
 * fixture's root, or install a real package there with dpkg. packageInstallTime falls back to the
 * current time when it has no file to use, so the tests pause after creating a file to tell the
 * two results apart.
 */
#include "client/database/isoftwaremanager.h"
#include "client/database/packagename.h"
#include "client/database/softwaredao.h"
#include "tests/database/daofixture.h"
#include "tests/database/dpkgroot.h"
#include "tests/support/testmain.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Uses the birth time where the file system records one and the time of the last metadata change
// otherwise. The tests expect packageInstallTime to give this same value.
qint64 fileCreationMs(const QString &path)
{
    const QFileInfo info(path);
    const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
    return born.toMSecsSinceEpoch();
}

// File time stamps come from a coarse clock that may trail the wall clock by
// a few milliseconds.
const qint64 kClockSlackMs = 20;

} // namespace

// One fixture and one prepared dpkg root serve the whole run. Tables are cleared before each test,
// but files written under the root are not removed here, so the tests use different package names.
class TestISoftwareManager : public QObject
{
    Q_OBJECT
    std::unique_ptr<DaoFixture> m_fixture;

    QString infoFile(const QString &name) const
    {
        return m_fixture->root().path(QStringLiteral("/var/lib/dpkg/info/") + name);
    }

private slots:
    void initTestCase()
    {
        m_fixture.reset(new DaoFixture);
        QVERIFY(m_fixture->isValid());
        QVERIFY(DpkgRoot::prepare(m_fixture->root().root()));
    }
    void init() { m_fixture->clearTables(); }

    void installTimeOfInstalledPackage();
    void installTimeWithoutFileList();
    void installTimeUsesTheNameAsGiven();
    void installTimeRefusesInvalidNames_data();
    void installTimeRefusesInvalidNames();
    void addInstalledSoftwareFromCatalogue();
    void addInstalledSoftwareUnknownOrExisting();
};

void TestISoftwareManager::installTimeOfInstalledPackage()
{
    QTemporaryDir work;
    const QString deb = DpkgRoot::buildDeb(work.path(), QStringLiteral("zz-timed"), QStringLiteral("1.0"));
    QVERIFY(!deb.isEmpty());
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(DpkgRoot::dpkg(m_fixture->root().root(), {QStringLiteral("-i"), deb}), 0);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // The pause exceeds the clock slack, so a fallback to the current time would land after the
    // upper limit and fail the check below.
    QThread::msleep(30);

    const qint64 time = packageInstallTime(QStringLiteral("zz-timed"));
    QCOMPARE(time, fileCreationMs(infoFile(QStringLiteral("zz-timed.list"))));
    // Slack is allowed only at the lower end, since a trailing file clock can make the stamp too
    // early but not too late.
    QVERIFY2(time >= before - kClockSlackMs && time <= after, qPrintable(QString::number(time - before)));
}

void TestISoftwareManager::installTimeWithoutFileList()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 time = packageInstallTime(QStringLiteral("zz-not-installed"));
    QVERIFY(time >= before && time <= QDateTime::currentMSecsSinceEpoch());
}

void TestISoftwareManager::installTimeUsesTheNameAsGiven()
{
    QVERIFY(m_fixture->root().writeFile(QStringLiteral("/var/lib/dpkg/info/zz-multi:amd64.list"), "/.\n"));
    QThread::msleep(50);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The name without an architecture doesn't find the zz-multi:amd64 list and yields the current
    // time. The full name in the next check finds it and yields the earlier file time.
    QVERIFY(packageInstallTime(QStringLiteral("zz-multi")) >= before);
    QVERIFY(packageInstallTime(QStringLiteral("zz-multi:amd64")) < before);
}

void TestISoftwareManager::installTimeRefusesInvalidNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent directory") << "../evil";
    QTest::newRow("absolute path") << "/tmp/evil";
    QTest::newRow("slash inside") << "zz/evil";
    QTest::newRow("empty") << "";
    QTest::newRow("upper case") << "Evil";
    QTest::newRow("blank") << "zz evil";
}

void TestISoftwareManager::installTimeRefusesInvalidNames()
{
    QFETCH(QString, name);
    // A file that a path built from the name would reach.
    QVERIFY(m_fixture->root().writeFile(QStringLiteral("/var/lib/dpkg/evil.list"), "x\n"));
    // From the info directory, "../evil" would lead to the file planted above and "zz/evil" to
    // this one. A refused name gives the current time, whereas reading either file would give a
    // time at least 50 ms earlier.
    QVERIFY(m_fixture->root().writeFile(QStringLiteral("/var/lib/dpkg/info/zz/evil.list"), "x\n"));
    QThread::msleep(50);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(packageInstallTime(name) >= before);
}

void TestISoftwareManager::addInstalledSoftwareFromCatalogue()
{
    QVERIFY(m_fixture->addCatalogueRow("zz-app", 77, "App", 1, "9.9"));
    QVERIFY(m_fixture->root().writeFile(QStringLiteral("/var/lib/dpkg/info/zz-app.list"), "/.\n"));
    const qint64 listTime = fileCreationMs(infoFile(QStringLiteral("zz-app.list")));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    QVERIFY(ISoftwareManager().addInstalledSoftware(QStringLiteral("zz-app"), QStringLiteral("1.2-3")));
    const SoftwareModel row = SoftwareDao().getSoftwareByPackage(QStringLiteral("zz-app"));
    QCOMPARE(row.packageName, QStringLiteral("zz-app"));
    QCOMPARE(row.softwareId, qint64(77));
    QCOMPARE(row.title, QStringLiteral("App"));
    // Both version fields take the version passed by the caller, not the catalogue's 9.9.
    QCOMPARE(row.cv, QStringLiteral("1.2-3"));
    QCOMPARE(row.nv, QStringLiteral("1.2-3"));
    QCOMPARE(row.iv, QStringLiteral(""));
    // QCOMPARE treats null and empty strings as equal, so this needs its own check.
    QVERIFY(!row.iv.isNull());
    QCOMPARE(row.installedTime, listTime);
    QVERIFY(row.lastUsedTime >= before);
    QCOMPARE(row.size, 1000);
    QCOMPARE(row.status, short(3));
    QCOMPARE(row.cmd, QStringLiteral("/usr/bin/zz-app"));
    QCOMPARE(row.method, short(1));
    QCOMPARE(row.categoryId, qint64(5));
    QCOMPARE(row.record, short(1));
    QCOMPARE(ISoftwareManager().getSoftware(QStringLiteral("zz-app")).installState, short(3));
}

void TestISoftwareManager::addInstalledSoftwareUnknownOrExisting()
{
    // An unknown package counts as success but adds no row.
    QVERIFY(ISoftwareManager().addInstalledSoftware(QStringLiteral("zz-unknown"), QStringLiteral("1")));
    QVariantList rows;
    QCOMPARE(SoftwareDao().listSoftwares(rows, nullptr, -1, 0), 0);

    QVERIFY(m_fixture->addCatalogueRow("zz-app", 77, "App", 1, "9.9"));
    QVERIFY(ISoftwareManager().addInstalledSoftware(QStringLiteral("zz-app"), QStringLiteral("1")));
    // A second call also succeeds and leaves the existing row alone, so the version stays "1".
    QVERIFY(ISoftwareManager().addInstalledSoftware(QStringLiteral("zz-app"), QStringLiteral("2")));
    QCOMPARE(SoftwareDao().getSoftwareByPackage(QStringLiteral("zz-app")).cv, QStringLiteral("1"));
}

ZZ_TEST_GUILESS_MAIN(TestISoftwareManager)
#include "TestISoftwareManager.moc"
