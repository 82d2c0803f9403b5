// What a removal plan makes of the package it names, worked out by the task
// manager over the real engine against a dpkg status in a temporary root:
// only a package the status holds installed is offered for removal, and the
// root package script, asked to remove the same name, agrees.
#include "client/package/removalplan.h"
#include "client/package/taskmanager.h"
#include "tests/package/linkedengine.h"
#include "tests/support/aptroot.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(PackagePresence)

namespace {

// The script's check of a removal of one name, under the root's apt
// configuration: "ok" when it would remove it, else the stage word of its
// refusal, or "failed" when apt itself gave up.
const char kScriptCheck[] = R"(
import importlib.util, sys
spec = importlib.util.spec_from_file_location("script", sys.argv[1])
script = importlib.util.module_from_spec(spec)
spec.loader.exec_module(script)
try:
    script.check_removal([sys.argv[2]])
except script.Refused as refusal:
    print(refusal.args[0])
except script.AptFailed:
    print("failed")
else:
    print("ok")
)";

int freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

} // namespace

class TestRemovalPlan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void onlyAnInstalledPackageIsOffered_data();
    void onlyAnInstalledPackageIsOffered();
    void packageGoneSinceThePageWasDrawn();

private:
    RemovalPlan planOf(const QString &pkg);
    QString scriptCheck(const QString &pkg) const;

    std::unique_ptr<TestEnv::TempRoot> m_root;
    std::unique_ptr<TestApt::AptRoot> m_apt;
};

void TestRemovalPlan::initTestCase()
{
    m_root.reset(new TestEnv::TempRoot);
    m_apt.reset(new TestApt::AptRoot(m_root->root()));
    QVERIFY(m_apt->prepare({}));
    const QString native = TestApt::nativeArch();
    QVERIFY(m_apt->addInstalled(QStringLiteral("zz-app"), QStringLiteral("1.0"), native));
    QVERIFY(m_apt->addInstalled(QStringLiteral("zz-real"), QStringLiteral("1.0"), native,
                                {QStringLiteral("Provides: zz-virtual")}));
    QVERIFY(m_apt->addInstalled(QStringLiteral("zz-conf"), QStringLiteral("1.0"), native,
                                {QStringLiteral("Conffiles:\n /etc/zz-conf.conf 0123456789abcdef0123456789abcdef")},
                                QStringLiteral("deinstall ok config-files")));
    QVERIFY(m_apt->addInstalled(QStringLiteral("zz-purged"), QStringLiteral("1.0"), native, {},
                                QStringLiteral("purge ok not-installed")));
    qputenv("ZUZUZOZO_LAUNCHER", "/bin/true");
    qputenv("ZUZUZOZO_PACKAGE_PORT", QByteArray::number(freeUdpPort()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zz-no-bus");
    useLinkedPackageEngine();
    TaskManager::instance();
}

RemovalPlan TestRemovalPlan::planOf(const QString &pkg)
{
    QList<RemovalPlan> plans;
    bool planned = false;
    TaskManager::instance()->planRemoval({pkg}, this, [&](const QList<RemovalPlan> &made) {
        plans = made;
        planned = true;
    });
    [&] { QTRY_VERIFY(planned); }();
    return plans.value(0);
}

QString TestRemovalPlan::scriptCheck(const QString &pkg) const
{
    QProcess python;
    python.setProcessEnvironment(m_apt->environment());
    python.start(TestEnv::python(),
                 {QStringLiteral("-I"), QStringLiteral("-c"), QString::fromLatin1(kScriptCheck),
                  TestEnv::sourceDir() + QStringLiteral("/dist/apt-get-bash.py"), pkg});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return QStringLiteral("check failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

void TestRemovalPlan::onlyAnInstalledPackageIsOffered_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<PackagePresence>("presence");
    QTest::addColumn<bool>("gone");
    // The dpkg state of a package "zz-half" present for this case alone
    // (apt would configure it along with any other removal).
    QTest::addColumn<QString>("halfState");
    const QString native = TestApt::nativeArch();
    QTest::newRow("installed") << "zz-app" << PackagePresence::Installed << false << QString();
    QTest::newRow("installed, with its architecture")
        << "zz-app:" + native << PackagePresence::Installed << false << QString();
    QTest::newRow("left half-configured") << "zz-half" << PackagePresence::Installed << false
                                          << "install ok half-configured";
    QTest::newRow("only provided by another") << "zz-virtual" << PackagePresence::OnlyProvided << true << QString();
    QTest::newRow("only its configuration files left") << "zz-conf" << PackagePresence::ConfigFiles << true << QString();
    QTest::newRow("an unknown name") << "zz-nothing" << PackagePresence::NotInstalled << true << QString();
    QTest::newRow("purged, still in the status") << "zz-purged" << PackagePresence::NotInstalled << true << QString();
    QTest::newRow("another architecture's copy, not installed")
        << "zz-app:i386" << PackagePresence::NotInstalled << true << QString();
    QTest::newRow("any architecture") << "zz-app:any" << PackagePresence::NoSingleCopy << false << QString();
    QTest::newRow("the native pattern") << "zz-app:native" << PackagePresence::NoSingleCopy << false << QString();
}

// A name the dpkg status does not hold installed is planned as not allowed,
// saying what the status holds instead; the script, asked to remove it,
// refuses or fails, and removes an installed one.
void TestRemovalPlan::onlyAnInstalledPackageIsOffered()
{
    QFETCH(QString, pkg);
    QFETCH(PackagePresence, presence);
    QFETCH(bool, gone);
    QFETCH(QString, halfState);
    const bool installed = presence == PackagePresence::Installed;
    const QByteArray before = m_apt->status();
    auto restore = qScopeGuard([&] { m_apt->setStatus(before); });
    if (!halfState.isEmpty())
        QVERIFY(m_apt->addInstalled(QStringLiteral("zz-half"), QStringLiteral("1.0"), TestApt::nativeArch(), {},
                                    halfState));
    const RemovalPlan plan = planOf(pkg);
    QCOMPARE(plan.pkgName, pkg);
    QCOMPARE(plan.problem, QString());
    QCOMPARE(plan.presence, presence);
    QCOMPARE(plan.allowed(), installed);
    QCOMPARE(plan.gone(), gone);
    const QString script = scriptCheck(pkg);
    QVERIFY2((script == QLatin1String("ok")) == installed, qPrintable(script));
}

// The page was drawn while the package was installed; dpkg removed it
// since: the next plan is worked out on the status as it is now.
void TestRemovalPlan::packageGoneSinceThePageWasDrawn()
{
    const QString native = TestApt::nativeArch();
    const QByteArray before = m_apt->status();
    auto restore = qScopeGuard([&] { m_apt->setStatus(before); });
    QVERIFY(m_apt->addInstalled(QStringLiteral("zz-leaving"), QStringLiteral("1.0"), native));
    QVERIFY(planOf(QStringLiteral("zz-leaving")).allowed());

    QVERIFY(m_apt->setStatus(before));
    const RemovalPlan plan = planOf(QStringLiteral("zz-leaving"));
    QCOMPARE(plan.presence, PackagePresence::NotInstalled);
    QVERIFY(!plan.allowed());
    QVERIFY(plan.gone());
}

ZZ_TEST_GUILESS_MAIN(TestRemovalPlan)
#include "TestRemovalPlan.moc"
