// 一键卸载 of the my-apps page over a machine of its own: five sample apps
// installed into a temporary root, the installed tables filled by the real
// system service's sync, and the page's 全选 and 一键卸载 carried out for
// real through the task manager, the package script and the service.
#include "client/base/shellresources.h"
#include "client/database/softwaredao.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmyappw.h"
#include "tests/package/installchainfixture.h"
#include "tests/pages/myappsfixture.h"
#include "tests/support/testmain.h"
#include "tests/widgets/widgetshots.h"

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace MyAppsTest;

namespace {

const int kWait = 120000;

using Deb = InstallChainFixture::Deb;

const QVector<Deb> kInstalled = {{"zz-textpad", "2.0.0-1"}, {"zz-minesweep", "1:1.1-1"}, {"zz-chessmate", "3.4-1"},
                          {"zz-gomoku", "4.5-1"},    {"zz-sudoku", "3.8-1"}};

int appCount()
{
    QVariantList rows;
    return SoftwareDao().listSoftwares(rows, nullptr, -1, 0);
}

} // namespace

class TestMyAppsBatchChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void selectAllThenRemoveTakesEveryApp();

private:
    void saveShot(QWidget *widget, const QString &name);

    // Root's directory, so it goes after the chain has turned back to root.
    QTemporaryDir debs;
    InstallChainFixture chain;
};

void TestMyAppsBatchChain::initTestCase()
{
    WidgetShots::init();
    WidgetShots::applyAppStyle();
    QString problem;
    QVERIFY2(chain.setUp(&problem), qPrintable(problem));
    QVERIFY2(chain.installDebs(kInstalled, debs.path(), &problem), qPrintable(problem));
    QTRY_COMPARE_WITH_TIMEOUT(appCount(), 5, kWait);
}

// Saved for a person to judge; written as root (the build tree is not the
// desktop user's).
void TestMyAppsBatchChain::saveShot(QWidget *widget, const QString &name)
{
    const QPixmap picture = widget->grab();
    AsRoot root(chain);
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/myapps-batch");
    QDir().mkpath(dir);
    QVERIFY(picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// 全选, 一键卸载 and 确定: the question names the five, and then none of them
// is installed and no task failed.
void TestMyAppsBatchChain::selectAllThenRemoveTakesEveryApp()
{
    SwMyAppW page;
    page.resize(860, 550);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, ZzWaitBounds::kMinimumMs));
    page.refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    auto *list = page.findChild<QWidget *>("myApp_list_wrapper_widget");
    const QList<SwMyAppUpdate *> rows = rowsIn<SwMyAppUpdate>(list);
    QCOMPARE(rows.size(), 5);
    QStringList packages;
    for (SwMyAppUpdate *row : rows)
        packages << row->record().packageName;
    packages.sort();
    QStringList expected;
    for (const Deb &deb : kInstalled)
        expected << QLatin1String(deb.package);
    expected.sort();
    QCOMPARE(packages, expected);

    auto *selectAll = page.findChild<QCheckBox *>("checkBox");
    QVERIFY(selectAll->isEnabled());
    QTest::mouseClick(selectAll, Qt::LeftButton, {}, QPoint(8, selectAll->height() / 2));
    QVERIFY(selectAll->isChecked());
    for (SwMyAppUpdate *row : rows) {
        for (QCheckBox *box : row->findChildren<QCheckBox *>())
            QVERIFY2(box->isChecked(), qPrintable(row->record().packageName));
    }

    QList<QPair<QString, int>> ends;
    connect(TaskManager::instance(), &TaskManager::dataChanged, &page, [&](const QString &pkg, int state) {
        if (state == TaskRemoved || state == TaskRemoveFailed)
            ends << qMakePair(pkg, state);
    });
    DialogAnswerer dialogs;
    dialogs.whileOpen = [&] { saveShot(QApplication::activeModalWidget(), QStringLiteral("question")); };
    QTest::mouseClick(page.findChild<QPushButton *>("processAllApp_pushButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen.size(), 1, kWait);
    const QString question = dialogs.seen.first();
    QVERIFY2(question.startsWith(QStringLiteral("提示|")), qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("请确认是否要卸载所选软件？")), qPrintable(question));
    for (const QString &pkg : qAsConst(expected))
        QVERIFY2(question.contains(pkg), qPrintable(pkg + " not in " + question));
    QVERIFY2(!question.contains(QStringLiteral("将同时卸载")), qPrintable(question));

    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 5, kWait);
    QStringList ended;
    for (const auto &end : qAsConst(ends)) {
        QCOMPARE(end.second, int(TaskRemoved));
        ended << end.first;
    }
    ended.sort();
    QCOMPARE(ended, expected);
    for (const QString &pkg : qAsConst(expected))
        QVERIFY2(!chain.apt().dpkgStatus(pkg).endsWith(QLatin1String(" installed")), qPrintable(pkg));
    QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QLabel *>("installed_counter_label")->text(),
                              QStringLiteral("共0款软件"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    QCOMPARE(rowsIn<SwMyAppUpdate>(list).size(), 0);
    saveShot(&page, QStringLiteral("page-after"));
}

ZZ_TEST_MAIN(TestMyAppsBatchChain)
#include "TestMyAppsBatchChain.moc"
