// Texts of the toast shown when a task ends.
#include "client/shell/resultnotice.h"
#include "tests/support/testmain.h"

#include <QtTest>

// Checks the icon, title and body chosen for the toast after an install or a removal. Each table
// row in text_data() holds three inputs and the three strings expected for them; text() runs once
// per row, passes the inputs to resultNoticeText() and compares its fields by column name.
class TestResultNotice : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
};

void TestResultNotice::text_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isInstall");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    const QString ok = QStringLiteral(":/image/ok_box.png");
    const QString ng = QStringLiteral(":/image/ng_box.png");
    const QString name25 = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五");
    const QString name20 = name25.left(20);
    // The room for the name depends on the outcome: 25 characters are cut to 20 in this success
    // row and to 15 in the failure row below, whose sentence is longer. The three dots stand for
    // the cut part.
    QTest::newRow("install ok, 25 characters cut to 20")
        << name25 << true << true << ok << "安装成功"
        << QStringLiteral("'%1...'安装成功!").arg(name20);
    QTest::newRow("install failed, cut to 15")
        << name25 << true << false << ng << "安装失败"
        << QStringLiteral("'%1...'安装失败，请重新安装!").arg(name25.left(15));
    // The boundary case: a name of exactly 20 characters gets no dots.
    QTest::newRow("exactly 20 shown whole") << name20 << true << true << ok << "安装成功"
                                            << QStringLiteral("'%1'安装成功!").arg(name20);
    QTest::newRow("removal failed") << "文本编辑器" << false << false << ng << "卸载失败"
                                    << "'文本编辑器'卸载失败，请重新卸载!";
    QTest::newRow("removal ok") << "文本编辑器" << false << true << ok << "卸载成功"
                                << "'文本编辑器'卸载成功!";
}

void TestResultNotice::text()
{
    QFETCH(QString, name);
    QFETCH(bool, isInstall);
    QFETCH(bool, success);
    const ResultNoticeText notice = resultNoticeText(name, isInstall, success);
    QTEST(notice.icon, "icon");
    QTEST(notice.title, "title");
    QTEST(notice.body, "body");
}

ZZ_TEST_GUILESS_MAIN(TestResultNotice)
#include "TestResultNotice.moc"
