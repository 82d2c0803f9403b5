// The desktop setting that switches task notices, read through GSettings
// without ever aborting. CTest runs this suite three times: with the schema
// in memory, with a key file another process writes, and with no schema.

#include "client/base/desktopsettings.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QGSettings>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <thread>

class TestDesktopSettings : public QObject
{
    Q_OBJECT

private slots:
    void followsChangeInProcess();
    void otherProcessChange();
    void missingSchema();
};

void TestDesktopSettings::followsChangeInProcess()
{
    if (qEnvironmentVariable("GSETTINGS_BACKEND") != QLatin1String("memory")
        || !QGSettings::isSchemaInstalled(DesktopSettings::kSchemaId))
        QSKIP("needs the built schema in memory");
    DesktopSettings settings;
    QVERIFY(settings.isWatching());
    QCOMPARE(settings.displayNotifications(), true);  // the schema's default
    QSignalSpy keys(&settings, &DesktopSettings::changed);
    QSignalSpy shown(&settings, &DesktopSettings::displayNotificationsChanged);
    QGSettings writer(DesktopSettings::kSchemaId);
    writer.set(QStringLiteral("displayNotifications"), false);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 60000);
    QCOMPARE(shown.first().at(0).toBool(), false);
    QCOMPARE(keys.first().at(0).toString(), QStringLiteral("displayNotifications"));
    QCOMPARE(settings.displayNotifications(), false);
    writer.set(QStringLiteral("displayNotifications"), true);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 60000);
    QCOMPARE(settings.displayNotifications(), true);
}

void TestDesktopSettings::otherProcessChange()
{
    if (qEnvironmentVariable("GSETTINGS_BACKEND") != QLatin1String("keyfile"))
        QSKIP("needs the key-file backend");
    // As the window does: GIO prepared on another thread, the settings made
    // on the thread that watches them.
    std::thread(&DesktopSettings::prepare).join();
    DesktopSettings settings;
    QVERIFY(settings.isWatching());
    QSignalSpy shown(&settings, &DesktopSettings::displayNotificationsChanged);
    const QStringList set = {"set", "org.pril", "display-notifications"};
    QCOMPARE(TestEnv::run(QStringLiteral("gsettings"), set + QStringList{"false"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !shown.last().at(0).toBool(), 60000);
    QCOMPARE(settings.displayNotifications(), false);
    QCOMPARE(TestEnv::run(QStringLiteral("gsettings"), set + QStringList{"true"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(shown.last().at(0).toBool(), 60000);
}

// GLib would end the process here on opening the schema; the reader keeps
// the notices on and watches nothing.
void TestDesktopSettings::missingSchema()
{
    if (QGSettings::isSchemaInstalled(DesktopSettings::kSchemaId))
        QSKIP("needs a schema directory without org.pril");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("org.pril.*not installed"));
    DesktopSettings settings;
    QVERIFY(!settings.isWatching());
    QCOMPARE(settings.displayNotifications(), true);
}

ZZ_TEST_GUILESS_MAIN(TestDesktopSettings)
#include "TestDesktopSettings.moc"
