/*
 * Checks two user flags kept in an ini file: they are read once per UserConfig object, default to
 * true, and a setter writes the file at once and signals. initTestCase points HOME at a temporary
 * directory, and each test works in a place of its own below it. The global instance takes its
 * path from HOME, so that redirection and the test's file have to be in place before
 * globalUserConfig is first called.
 */
#include "client/server/userconfig.h"
#include "tests/support/testmain.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestUserConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsOnce_data();
    void readsOnce();
    void setterWritesThroughAndSignals();
    void setterSignalsEvenWithoutChange();
    void globalInstanceUsesHome();

private:
    QString filePath(const QString &name) const { return m_home.path() + "/" + name; }
    void writeFile(const QString &path, const QByteArray &content);
    // One directory for the whole run; it is removed together with the test object.
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

void TestUserConfig::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_oldHome = qgetenv("HOME");
    // Done before any test runs, so that userSettingFile and the global instance cannot reach the
    // real user's settings.
    qputenv("HOME", m_home.path().toLocal8Bit());
}

void TestUserConfig::cleanupTestCase()
{
    qputenv("HOME", m_oldHome);
}

void TestUserConfig::writeFile(const QString &path, const QByteArray &content)
{
    // QFile does not create missing parent directories, and the tests use paths such as read/ and
    // .pril/zuzuzozo/ that do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed when f goes out of scope, so a reader after this call sees
    // the full content.
    f.write(content);
}

void TestUserConfig::readsOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("shortcut");
    QTest::addColumn<bool>("remind");

    // Null content means that no file is written; both flags are then true.
    QTest::newRow("no file") << QByteArray() << true << true;
    QTest::newRow("shortcut off, remind missing")
        << QByteArray("[conf]\ngenShortCutChecked=false\n") << false << true;
    QTest::newRow("both off")
        << QByteArray("[conf]\ngenShortCutChecked=false\nupdateRemindChecked=false\n") << false << false;
    // The same key outside group conf has no effect, so the default stays.
    QTest::newRow("other group only") << QByteArray("[other]\ngenShortCutChecked=false\n") << true << true;
}

void TestUserConfig::readsOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, shortcut);
    QFETCH(bool, remind);
    // The row's name gives each row its own file, for instance read/both off.ini, so what one row
    // leaves behind cannot reach another.
    const QString path = filePath(QStringLiteral("read/%1.ini").arg(QTest::currentDataTag()));
    if (!content.isNull())
        writeFile(path, content);

    UserConfig config(path);
    QCOMPARE(config.genShortCutChecked(), shortcut);
    QCOMPARE(config.updateRemindChecked(), remind);

    // Later changes of the file by others are not seen.
    writeFile(path, QByteArray("[conf]\ngenShortCutChecked=") + (shortcut ? "false" : "true")
                        + "\nupdateRemindChecked=" + (remind ? "false" : "true") + "\n");
    // The file now holds the opposite of both flags. Equal answers show that they come from the
    // object and not from the disk.
    QCOMPARE(config.genShortCutChecked(), shortcut);
    QCOMPARE(config.updateRemindChecked(), remind);
}

void TestUserConfig::setterWritesThroughAndSignals()
{
    const QString path = filePath(QStringLiteral("set/userSettingCache.ini"));
    UserConfig config(path);
    QSignalSpy shortcutSpy(&config, &UserConfig::genShortcutChanged);
    QSignalSpy remindSpy(&config, &UserConfig::updateRemindChanged);

    // A direct receiver sees the new cached value already.
    bool seenInSlot = true;
    // Sender and receiver live in the same thread, so the lambda runs inside the setter, before it
    // returns. It can see false only if the cached value is changed before the signal is emitted.
    connect(&config, &UserConfig::genShortcutChanged, this,
            [&] { seenInSlot = config.genShortCutChecked(); });

    config.setGenShortCutChecked(false);
    QCOMPARE(shortcutSpy.count(), 1);
    QCOMPARE(shortcutSpy.at(0).at(0).toBool(), false);
    // Each setter emits its own signal and leaves the other one alone.
    QCOMPARE(remindSpy.count(), 0);
    QCOMPARE(seenInSlot, false);
    QCOMPARE(config.genShortCutChecked(), false);

    config.setUpdateRemindChecked(false);
    QCOMPARE(remindSpy.count(), 1);
    QCOMPARE(remindSpy.at(0).at(0).toBool(), false);

    // Written at once, as booleans, in group conf.
    QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.value("conf/genShortCutChecked").toBool(), false);
    QCOMPARE(file.value("conf/updateRemindChecked").toBool(), false);
    // A second object has no share in the first one's cached values, so it has to find both flags
    // in the file.
    UserConfig reread(path);
    QCOMPARE(reread.genShortCutChecked(), false);
    QCOMPARE(reread.updateRemindChecked(), false);
}

void TestUserConfig::setterSignalsEvenWithoutChange()
{
    const QString path = filePath(QStringLiteral("same/userSettingCache.ini"));
    UserConfig config(path);
    // No file exists yet, so true is the default. The setter below gets the same value, and still
    // has to signal and create the file.
    QVERIFY(config.updateRemindChecked());
    QSignalSpy remindSpy(&config, &UserConfig::updateRemindChanged);
    config.setUpdateRemindChecked(true);
    QCOMPARE(remindSpy.count(), 1);
    QCOMPARE(remindSpy.at(0).at(0).toBool(), true);
    QVERIFY(QFile::exists(path));
    QSettings file(path, QSettings::IniFormat);
    // Compared as text, since toBool would also accept other spellings, such as 1.
    QCOMPARE(file.value("conf/updateRemindChecked").toString(), QStringLiteral("true"));
}

void TestUserConfig::globalInstanceUsesHome()
{
    const QString expected = m_home.path() + "/.pril/zuzuzozo/userSettingCache.ini";
    QCOMPARE(userSettingFile(), expected);
    // Written before the first globalUserConfig call, because a later change would no longer be
    // seen by an object that reads once.
    writeFile(expected, "[conf]\nupdateRemindChecked=false\n");
    UserConfig &config = globalUserConfig();
    // Two calls give the same object, so a value set through one reference is seen through the
    // other.
    QCOMPARE(&config, &globalUserConfig());
    QCOMPARE(config.path(), expected);
    // The file lacks this key, so the default applies to it while the other flag is taken from the
    // file.
    QCOMPARE(config.genShortCutChecked(), true);
    QCOMPARE(config.updateRemindChecked(), false);
}

ZZ_TEST_GUILESS_MAIN(TestUserConfig)
#include "TestUserConfig.moc"
