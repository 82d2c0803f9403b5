// The title bar's user badge: logged out at start (nobody can log in here),
// the masked name once a login is announced, back on logout.

#include "client/base/shellresources.h"
#include "client/shell/userbadge.h"
#include "tests/support/testmain.h"

#include <QLabel>
#include <QTest>

namespace {
// File scope because qInstallMessageHandler takes a plain function pointer, which can't carry a
// capture.
QStringList g_warnings;
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}
}

class TestUserBadge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initShellResources(); }
    void startsLoggedOut();
    void masking_data();
    void masking();
    void logoutRestoresTheLoggedOutView();
};

void TestUserBadge::startsLoggedOut()
{
    // Qt Test runs the slots in declaration order, so this sees the shared user info before the
    // later tests emit login on it.
    QCOMPARE(globalUserInfo().number(), 0);
    QCOMPARE(globalUserInfo().isLoggedIn(), false);
    g_warnings.clear();
    // The handler covers the constructor alone, so warnings from show() or the click aren't
    // counted. Messages of other types are dropped meanwhile.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    UserInfoForm badge;
    qInstallMessageHandler(previous);
    // Compares the whole list, so a second warning during construction fails too.
    QCOMPARE(g_warnings, QStringList{QStringLiteral("get user token failed")});
    badge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&badge, ZzWaitBounds::kMinimumMs));
    QCOMPARE(badge.width(), 24);
    QVERIFY(!badge.nameLabel()->isVisible());
    QVERIFY(!badge.avatarLabel()->pixmap(Qt::ReturnByValue).isNull());

    // A click asks for a login, which is refused: nothing changes.
    QTest::mouseClick(&badge, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    QCOMPARE(badge.width(), 24);
    QVERIFY(!badge.nameLabel()->isVisible());
    QVERIFY(!badge.popup()->isVisible());
}

// Lengths count characters, not UTF-8 bytes: the three-character name is nine bytes, yet takes the
// three-character case. With 11 characters, indexes 3 to 6 become stars.
void TestUserBadge::masking_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("11: first 3, four stars, last 4") << "13612346666" << "136****6666";
    QTest::newRow("5: one star at index 3") << "abcde" << "abc*e";
    QTest::newRow("4: unchanged") << "abcd" << "abcd";
    QTest::newRow("3: last starred") << "李小龙" << "李小*";
    QTest::newRow("1: star appended") << "a" << "a*";
    QTest::newRow("14: cut to 11, masked") << "13612346666789" << "136****6666";
    QTest::newRow("0: empty") << "" << "";
}

void TestUserBadge::masking()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    UserInfoForm badge;
    badge.show();
    // The badge must exist before the signal goes out. Nothing waits afterwards, so the label has
    // to be updated within the emit.
    emit globalUserInfo().login(name);
    QCOMPARE(badge.nameLabel()->text(), shown);
    // Holds for the empty name too: the label is shown although its text is empty.
    QVERIFY(badge.nameLabel()->isVisible());
    QCOMPARE(badge.nameLabel()->height(), 24);
    QCOMPARE(badge.width(), badge.nameLabel()->width() + 30);
}

void TestUserBadge::logoutRestoresTheLoggedOutView()
{
    UserInfoForm badge;
    badge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&badge, ZzWaitBounds::kMinimumMs));
    emit globalUserInfo().login(QStringLiteral("13612346666"));
    // Without this check, the width of 24 below would also pass if the login had never widened the
    // badge.
    QVERIFY(badge.width() > 24);
    emit globalUserInfo().logout();
    QCOMPARE(badge.width(), 24);
    QVERIFY(!badge.nameLabel()->isVisible());
}

ZZ_TEST_MAIN(TestUserBadge)
#include "TestUserBadge.moc"
