// The installed-package registry hears the real system service on a private
// system bus: a service that starts after the registry subscribed, and one
// that was restarted; a stranger's signal under the same names is not heard.
// Packages are installed and removed with dpkg in the service's temporary root.
#include "client/package/localpkgmanager.h"
#include "servicefixture.h"
#include "synctestdb.h"
#include "tests/database/dpkgroot.h"
#include "tests/support/testmain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QStringList kFastTicks = {QStringLiteral("ZUZUZOZO_TEST_SYNC_INTERVAL_MS=400"),
                                QStringLiteral("ZUZUZOZO_TEST_LOCAL_DELAY_MS=200")};

QStringList firstArguments(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &call : spy)
        out << call.value(0).toString();
    return out;
}

} // namespace

class TestServiceAnnouncements : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void heardWhenStartedLaterAndAfterARestart();

private:
    bool startService();
    bool install(const QString &name, const QString &version);
    void sendAsStranger(const QString &signal, const QString &name);

    std::unique_ptr<SampleServer> server;
    std::unique_ptr<ServiceFixture> fx;
    QTemporaryDir debs;
};

void TestServiceAnnouncements::initTestCase()
{
    server.reset(new SampleServer({QStringLiteral("--no-repo")}));
    QVERIFY(server->start());
    fx.reset(new ServiceFixture);
    QVERIFY(DpkgRoot::prepare(fx->root().root()));
    QVERIFY(SyncTestDb::prepareAppDir(fx->root(), *server));
    QVERIFY(SyncTestDb::setUp());
}

void TestServiceAnnouncements::cleanupTestCase()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "service log:\n" << fx->log().right(6000);
    fx.reset();
    server.reset();
}

bool TestServiceAnnouncements::startService()
{
    if (!fx->start(kFastTicks))
        return false;
    // The first server cycle brings the catalogue that the local sync
    // announces packages of.
    const QString version = fx->root().appDir() + QStringLiteral("/ver.txt");
    return QTest::qWaitFor([&] { return QFileInfo(version).size() > 0; }, 60000);
}

bool TestServiceAnnouncements::install(const QString &name, const QString &version)
{
    const QString deb = DpkgRoot::buildDeb(debs.path(), name, version);
    return !deb.isEmpty() && DpkgRoot::dpkg(fx->root().root(), {QStringLiteral("-i"), deb}) == 0;
}

void TestServiceAnnouncements::sendAsStranger(const QString &signal, const QString &name)
{
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/"),
                                                      QStringLiteral("org.polkit.vamzuzuzozo.interface"), signal);
    message << name;
    QVERIFY(QDBusConnection(fx->bus().connectionName()).send(message));
}

void TestServiceAnnouncements::heardWhenStartedLaterAndAfterARestart()
{
    // Subscribed while the service is not on the bus (before the reading,
    // so by the time the registry has loaded).
    LocalPkgManager *registry = LocalPkgManager::instance();
    QSignalSpy installed(registry, &LocalPkgManager::sigInstalledPkg);
    QSignalSpy removed(registry, &LocalPkgManager::sigRemovedPkg);
    QTRY_VERIFY_WITH_TIMEOUT(registry->isLoaded(), 30000);

    QVERIFY(startService());
    sendAsStranger(QStringLiteral("thirdInstallApp"), QStringLiteral("zz-stranger"));
    QVERIFY(install(QStringLiteral("zz-textpad"), QStringLiteral("2.1.0-1")));
    QTRY_COMPARE_WITH_TIMEOUT(firstArguments(installed), QStringList{QStringLiteral("zz-textpad")}, 30000);
    QVERIFY(registry->isLocalPkg(QStringLiteral("zz-textpad")));

    // The service goes and comes back under a new connection.
    fx->stop();
    QVERIFY(startService());
    sendAsStranger(QStringLiteral("thirdRemoveApp"), QStringLiteral("zz-textpad"));
    QVERIFY(install(QStringLiteral("zz-calendar"), QStringLiteral("4.7-1")));
    QTRY_COMPARE_WITH_TIMEOUT(firstArguments(installed),
                              QStringList({QStringLiteral("zz-textpad"), QStringLiteral("zz-calendar")}), 30000);
    QVERIFY(registry->isLocalPkg(QStringLiteral("zz-calendar")));
    QVERIFY(removed.isEmpty());
    QVERIFY(registry->isLocalPkg(QStringLiteral("zz-textpad")));

    QCOMPARE(DpkgRoot::dpkg(fx->root().root(), {QStringLiteral("-r"), QStringLiteral("zz-textpad")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(firstArguments(removed), QStringList{QStringLiteral("zz-textpad")}, 30000);
    QVERIFY(!registry->isLocalPkg(QStringLiteral("zz-textpad")));
    QVERIFY(!registry->isLocalPkg(QStringLiteral("zz-stranger")));
}

ZZ_TEST_GUILESS_MAIN(TestServiceAnnouncements)
#include "TestServiceAnnouncements.moc"
