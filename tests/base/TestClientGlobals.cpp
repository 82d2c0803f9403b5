// The client's process-wide values: the user's files under the home directory
// that the platform reports, the shared styles, and the tables the main
// window fills later.

#include "client/server/userconfig.h"
#include "client/base/clientglobals.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

// Compares the client's process-wide values with literals and with HOME. The path and style tests
// are table-driven: the function ending in _data builds the rows, and Qt Test then runs the
// function of the same name once per row. Qt Test runs the slots in the order they are declared.
// The settings-file test depends on order, since the configuration object is built on first use: a
// call to globalUserConfig() in an earlier slot would read the file before the test has written
// it.
class TestClientGlobals : public QObject
{
    Q_OBJECT

private slots:
    void pathsUnderHome_data();
    void pathsUnderHome();
    void userConfigReadsTheSettingFile();
    void emptyBeforeMainWindow();
    void styles_data();
    void styles();
};

void TestClientGlobals::pathsUnderHome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("data dir") << g_userDataDir << "/.pril/zuzuzozo";
    QTest::newRow("custom groups") << g_customGroupFile << "/.pril/zuzuzozo/custom.ini";
    QTest::newRow("settings") << g_userSettingFile << "/.pril/zuzuzozo/userSettingCache.ini";
    QTest::newRow("search history") << g_searchHistoryFile << "/.pril/zuzuzozo/searchHistoryCache.ini";
}

// CTest runs this suite with HOME set to a directory of the build tree and a
// working directory elsewhere.
void TestClientGlobals::pathsUnderHome()
{
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    const QString home = qEnvironmentVariable("HOME");
    QVERIFY(!home.isEmpty());
    // With the working directory elsewhere, a path built from the current directory cannot pass by
    // accident. With HOME=/tmp/h the "custom groups" row must be /tmp/h/.pril/zuzuzozo/custom.ini.
    QVERIFY(QDir::currentPath() != home);
    QCOMPARE(path, home + suffix);
}

// The user configuration is the one object on the settings file, built on
// first use, so a value written before is what it answers.
void TestClientGlobals::userConfigReadsTheSettingFile()
{
    QCOMPARE(userSettingFile(), g_userSettingFile);
    QDir().mkpath(g_userDataDir);
    // A file left by an earlier run could hold other keys, and the check of a key that is absent
    // below would then prove nothing.
    QFile::remove(g_userSettingFile);
    {
        // The inner scope matters: the QSettings destructor writes the pending value to disk, so
        // the file is complete before the configuration object first reads it.
        QSettings ini(g_userSettingFile, QSettings::IniFormat);
        ini.setValue(QStringLiteral("conf/updateRemindChecked"), false);
    }
    QCOMPARE(globalUserConfig().updateRemindChecked(), false);
    // This key was not written, so true is the answer for a missing key; the false above can come
    // from the file alone.
    QCOMPARE(globalUserConfig().genShortCutChecked(), true);
    // The addresses are compared, not the contents: both calls must return one and the same
    // object.
    QCOMPARE(&globalUserConfig(), &globalUserConfig());
    QFile::remove(g_userSettingFile);
}

void TestClientGlobals::emptyBeforeMainWindow()
{
    QVERIFY(g_imageDir.isEmpty());
    QCOMPARE(g_defaultIcon, QStringLiteral(":/image/default.png"));
    // Two slots are preset and the rest are empty. The list has five entries, so a smaller
    // kGroupSlots would not compile, while a larger one would expect further empty slots.
    const QString fixed[kGroupSlots] = {"1", "2", "", "", ""};
    for (int row = 0; row < kGroupSlots; ++row) {
        QCOMPARE(g_fixedGroupIds[row], fixed[row]);
        for (int col = 0; col < kGroupSlots; ++col)
            QVERIFY(g_groupTable[row][col].isEmpty());
    }
}

void TestClientGlobals::styles_data()
{
    // The expected texts are compared character by character, doubled spaces included, so a change
    // to a style has to be repeated here exactly.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tooltip") << g_toolTipStyle
        << "QToolTip {  border: 1px solid #333333;  border-radius: 3px;  color: #000000;  background-color: #E9E9E9;  font-family: \"Microsoft Yahei\";  font-size: 12pt;  font-style: normal;  opacity: 200;}";
    QTest::newRow("navigation") << g_navButtonStyle
        << "QPushButton { background: transparent; } QPushButton:hover { background: #D1DEEB; } QPushButton:pressed { background: #CACACA; }#text_label { color: #333333; }";
    QTest::newRow("navigation selected") << g_navButtonSelectedStyle
        << "QPushButton { background: #007AFF; } QPushButton:hover { background: #D1DEEB; } QPushButton:pressed { background: #CACACA; }#text_label { color: #FFFFFF; }";
    QTest::newRow("notifications key") << g_displayNotificationsKey << "displayNotifications";
    QTest::newRow("feedback type selected") << g_feedbackTypeSelectedStyle
        << "QPushButton { background:#EBF5FF;color:#333333;font-size:12px;border: 1px solid #007AFF;border-radius: 12px;}";
    QTest::newRow("feedback type") << g_feedbackTypeStyle
        << "QPushButton{ background:#F0F0F0;color:#333333;font-size:12px;border-radius: 12px;}QPushButton:hover{ background:#EBF5FF;border: 1px solid #007AFF}";
    QTest::newRow("settings tab selected") << g_settingsTabSelectedStyle
        << "QPushButton {background: #007AFF;color:#FFFFFF;border-radius: 6px;} QPushButton:hover { background: #007AFF; color:#FFFFFF; border-radius: 6px; }  QPushButton:pressed { background: #007AFF; color:#FFFFFF; border-radius: 6px;}";
    QTest::newRow("settings tab") << g_settingsTabStyle
        << "QPushButton {border-radius: 6px;background: none;} QPushButton:hover { background: #D1DEEB; color:#333333; border-radius: 6px; }  QPushButton:pressed { background: #D1DEEB; color:#333333; border-radius: 6px;}";
}

void TestClientGlobals::styles()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // A mismatch ends the current row and is reported under its name; the remaining rows still
    // run.
    QCOMPARE(value, expected);
}

ZZ_TEST_GUILESS_MAIN(TestClientGlobals)
#include "TestClientGlobals.moc"
