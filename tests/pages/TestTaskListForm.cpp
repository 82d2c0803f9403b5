// The task window's row: its face for every task state, the texts of a
// failure, the download ring, and what its buttons ask of the real task
// manager.
#include "client/package/failurereason.h"
#include "client/package/qapt/qapterror.h"
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/cusbuttonfortaskiteminfo.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/pages/taskwindow/taskmanagerlistiteminfoform.h"
#include "client/pages/taskwindow/taskrowsupport.h"
#include "client/base/clientglobals.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/ringprocessbutton.h"
#include "tests/pages/dialogresponder.h"
#include "tests/pages/taskwindowfixture.h"
#include "tests/support/testmain.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using namespace TaskWindowTest;

namespace {

// The icon shows what a click would do, not the present state: Pause while the download runs or
// waits, Continue while it is paused.
const QString Pause = QStringLiteral(":/image/new_download_pause-icon.png");
const QString Continue = QStringLiteral(":/image/new_download_continue-icon.png");

QPushButton *actionButton(TaskListForm *row)
{
    return row->findChild<QPushButton *>(QStringLiteral("app_status_pushButton"));
}

QLabel *percentLabel(TaskListForm *row)
{
    return row->findChild<QLabel *>(QStringLiteral("taskListItem_progress_label"));
}

// Several labels in the row may carry this object name, so the one that would be visible is
// picked. A null result means that no status is shown, and finishedFaces relies on that.
QLabel *statusLabel(TaskListForm *row)
{
    for (QLabel *l : row->findChildren<QLabel *>(QStringLiteral("taskStatus_label"))) {
        if (l->isVisibleTo(row))
            return l;
    }
    return nullptr;
}

// Null when the row has no ring, as in the finished states.
RingProcessButton *ring(TaskListForm *row)
{
    return row->findChild<RingProcessButton *>(QStringLiteral("taskRing_pushButton"));
}

TaskManagerListItemInfoForm *face(TaskListForm *row)
{
    return row->findChild<CusButtonForTaskItemInfo *>()->face();
}

// Deletes what the row handed over for deferred deletion.
void flushDeletes()
{
    // The tests emit signals back to back without returning to an event loop, and a plain
    // processEvents() would not carry out deleteLater(). Naming the event type does, for all
    // receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Rows are driven in three ways: by setTaskInfo alone for the finished faces, by emitting
// dataChanged by hand for the live ones, and by real tasks whose packages the fixture holds back.
// The manager, the fixture and the one window are shared, so cleanup() cancels tasks and clears
// server faults after every test and data row.
class TestTaskListForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void finishedFaces_data();
    void finishedFaces();
    void failureReasonIsTheTextsToolTip_data();
    void failureReasonIsTheTextsToolTip();
    void rowAndToolTipShareTheWords_data();
    void rowAndToolTipShareTheWords();
    void finishedActions_data();
    void finishedActions();
    void downloadFollowsReports();
    void ringPausesAndResumesRealDownload();
    void sizes_data();
    void sizes();
    void widgetCountStaysFlat();
    void serverTextIsPlain();
    void iconAddresses_data();
    void iconAddresses();

private:
    std::unique_ptr<TaskListForm> row(int state, const QString &pkg = QStringLiteral("zz-calendar"),
                                      int errorCode = 0, int method = -1, int progress = 0,
                                      const QString &size = QStringLiteral("1536"));

    Fixture m_fx;
    // Declared after the fixture and therefore destroyed before it. It is the parent of the rows,
    // which must not outlive it.
    std::unique_ptr<TaskManagerForm> m_window;
};

void TestTaskListForm::initTestCase()
{
    QString problem;
    QVERIFY2(m_fx.setUp(&problem), qPrintable(problem));
    // The driver catalogue, so that driver packages are known as such.
    QCOMPARE(TestEnv::run(TestEnv::builtProgram("zz-catalogue-builder"),
                          {"--catalogue", TestEnv::sourceDir() + "/tools/sample-server/catalogue.json",
                           "--out", m_fx.downloads.root->appDir()}),
             0);
    // -1 means not answered yet, which keeps a missing answer apart from a "no" (0). The answer
    // comes through a callback, hence the waiting comparison below.
    int driver = -1;
    TaskManager::instance()->isDriverPackage(QStringLiteral("zz-drv-laserjet"), this,
                                             [&driver](bool is) { driver = is; });
    QTRY_COMPARE(driver, 1);
    m_window.reset(new TaskManagerForm);
}

void TestTaskListForm::cleanup()
{
    QVERIFY(Fixture::cancelAll());
    m_fx.downloads.server.clearFaults();
}

// Builds a row directly in a given state, without any task behind it. The caller's unique_ptr owns
// the row although the window is its Qt parent: deleting the row first takes it out of the
// parent's children, so it is not deleted twice.
std::unique_ptr<TaskListForm> TestTaskListForm::row(int state, const QString &pkg, int errorCode,
                                                     int method, int progress, const QString &size)
{
    std::unique_ptr<TaskListForm> r(new TaskListForm(m_window.get()));
    r->setTaskInfo(QStringLiteral(":/image/default.png"), QStringLiteral("日历"), size, state, pkg,
                   progress, 0, errorCode, method);
    return r;
}

void TestTaskListForm::finishedFaces_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("button"); // empty: no button
    QTest::addColumn<QString>("percent"); // empty: hidden
    QTest::addColumn<QString>("status");  // label in place of the button

    const QString app = QStringLiteral("zz-calendar");
    // The code loses its sign and is padded to three digits, so -8 becomes 008, and a failure
    // without a code reads 000.
    QTest::newRow("install failed -8") << 9 << -8 << -1 << app << "重试" << "安装失败-\n008" << "";
    QTest::newRow("install failed, no code") << 9 << 0 << -1 << app << "重试" << "安装失败-\n000" << "";
    // A failed upgrade uses the wording of a failed installation.
    QTest::newRow("upgrade failed -9") << 11 << -9 << -1 << app << "重试" << "安装失败-\n009" << "";
    QTest::newRow("remove failed -1") << 10 << -1 << -1 << app << "重试" << "卸载失败-\n001" << "";
    QTest::newRow("remove left broken") << 10 << -13 << -1 << app << "重试" << "卸载失败-\n已损坏" << "";
    QTest::newRow("install left broken") << 9 << -13 << -1 << app << "重试" << "安装失败-\n已损坏" << "";
    // Failures the user can act on say so in words.
    QTest::newRow("install refused authorization")
        << 9 << -11 << -1 << app << "重试" << "安装失败-\n未获授权" << "";
    QTest::newRow("remove package script ended")
        << 10 << -12 << -1 << app << "重试" << "卸载失败-\n后台退出" << "";
    // The label that otherwise holds the percent carries this text, and the button offers a retry.
    QTest::newRow("cancelled") << 12 << 0 << -1 << app << "重试" << "用户取消" << "";
    QTest::newRow("removed") << 8 << 0 << -1 << app << "安装" << "" << "";
    QTest::newRow("no task") << 0 << 0 << -1 << app << "重试" << "" << "";
    // The method decides whether an installed app can be opened: 1 gives the button "打开", 3 in the
    // next row gives only the label.
    QTest::newRow("installed app") << 5 << 0 << 1 << app << "打开" << "" << "";
    QTest::newRow("installed, nothing to open") << 5 << 0 << 3 << app << "" << "" << "已安装";
    QTest::newRow("installed driver") << 5 << 0 << -1 << "zz-drv-laserjet" << "" << "" << "已安装";
}

void TestTaskListForm::finishedFaces()
{
    QFETCH(int, state);
    QFETCH(int, errorCode);
    QFETCH(int, method);
    QFETCH(QString, pkg);
    QFETCH(QString, button);
    QFETCH(QString, percent);
    QFETCH(QString, status);

    // The progress 37 is there to be ignored: a finished row must show its failure text or hide
    // the label, never "37%".
    auto r = row(state, pkg, errorCode, method, 37);
    // An installed package's face settles once the driver catalogue answered.
    QTRY_COMPARE(actionButton(r.get())->isVisibleTo(r.get()), !button.isEmpty());
    QTRY_COMPARE(statusLabel(r.get()) != nullptr, !status.isEmpty());
    if (!button.isEmpty())
        QCOMPARE(actionButton(r.get())->text(), button);
    QLabel *p = percentLabel(r.get());
    QCOMPARE(p->isVisibleTo(r.get()), !percent.isEmpty());
    if (!percent.isEmpty()) {
        QCOMPARE(p->text(), percent);
        // Both lines of a failure fit.
        QVERIFY(p->height() >= p->fontMetrics().lineSpacing() * (percent.count('\n') + 1));
        const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/taskwindow");
        QDir().mkpath(dir);
        // The file is named after the data row, with spaces turned into dashes: "install failed
        // -8" is saved as row-install-failed--8.png. Rows without a text in this label are not
        // saved.
        QVERIFY(r->grab().save(QStringLiteral("%1/row-%2.png")
                                   .arg(dir, QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'))));
    }
    QLabel *s = statusLabel(r.get());
    QCOMPARE(s ? s->text() : QString(), status);
    // No finished state may keep a download ring.
    QVERIFY(!ring(r.get()));
}

void TestTaskListForm::failureReasonIsTheTextsToolTip_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("toolTip"); // empty: none
    const QString held = QStringLiteral("其中有处于保持（hold）状态的软件包，未卸载");
    const QString slow = QStringLiteral("服务器太慢（60秒内每秒不到1024字节），下载已停止");
    QTest::newRow("a refused removal") << 10 << -1 << held << "卸载失败-\n001" << "卸载失败：" + held;
    QTest::newRow("a slow server") << 9 << -5 << slow << "安装失败-\n005" << "安装失败：" + slow;
    // The tool tip follows the label here: an upgrade is called "安装失败" in both.
    QTest::newRow("a closed connection, upgrading")
        << 11 << -5 << "与服务器的连接中断" << "安装失败-\n005" << "安装失败：与服务器的连接中断";
    // Without a reason there is no tool tip at all, rather than one that repeats the number.
    QTest::newRow("no words") << 10 << -1 << "" << "卸载失败-\n001" << "";
    // Not a failure, so the reason passed in must not show up.
    QTest::newRow("removed since") << 8 << 0 << held << "" << "";
}

// The row keeps its number and says the cause in words when the pointer
// rests on it.
void TestTaskListForm::failureReasonIsTheTextsToolTip()
{
    QFETCH(int, state);
    QFETCH(int, errorCode);
    QFETCH(QString, reason);
    QFETCH(QString, percent);
    QFETCH(QString, toolTip);
    // A reused row: it showed another failure with its words before.
    auto r = row(TaskRemoveFailed, QStringLiteral("zz-calendar"), -1);
    // Leaves words behind on purpose. The row is then given another package and state, and neither
    // the old text nor the old tool tip may survive, even when the new reason is empty.
    r->setFailureReason(QStringLiteral("软件包管理器出错"));
    r->setTaskInfo(QStringLiteral(":/image/default.png"), QStringLiteral("日历"), QStringLiteral("1"), state,
                   QStringLiteral("zz-textpad"), 0, 0, errorCode, -1);
    // Set after setTaskInfo, the order in which the row gets to know its state first and the cause
    // second.
    r->setFailureReason(reason);
    QLabel *p = percentLabel(r.get());
    QCOMPARE(p->isVisibleTo(r.get()) ? p->text() : QString(), percent);
    QCOMPARE(p->toolTip(), toolTip.isEmpty() ? QString() : TaskRowSupport::plainToolTip(toolTip));
}

void TestTaskListForm::rowAndToolTipShareTheWords_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("errorCode");
    // The codes are negative, so the loop climbs from the lowest one, PackageLeftBroken, up to
    // DaemonFailed, with a removal and an installation for each. A new code outside these two ends
    // would not be covered until the bounds are moved.
    for (int code = QApt::PackageLeftBroken; code <= QApt::DaemonFailed; ++code) {
        QTest::addRow("remove failed %d", code) << int(TaskRemoveFailed) << code;
        QTest::addRow("install failed %d", code) << int(TaskInstallFailed) << code;
    }
}

// Every code the row says in words is said in the same words by its tool
// tip, whatever message came with the failure; the others keep the number.
void TestTaskListForm::rowAndToolTipShareTheWords()
{
    QFETCH(int, state);
    QFETCH(int, errorCode);
    auto r = row(state, QStringLiteral("zz-textpad"), errorCode);
    // The same message accompanies every code, so any difference between the rows comes from the
    // code alone.
    r->setFailureReason(FailureReason::words(errorCode, QStringLiteral("the launcher ended (exit 1)")));
    QLabel *p = percentLabel(r.get());
    const QString what = state == TaskRemoveFailed ? QStringLiteral("卸载失败") : QStringLiteral("安装失败");
    QVERIFY(p->text().startsWith(what + QStringLiteral("-\n")));
    // Everything after the first line break: "卸载失败-\n001" gives "001".
    const QString shown = p->text().section(QLatin1Char('\n'), 1);
    // The negated code, at least three digits wide and filled with zeros: -9 gives "009".
    const QString number = QStringLiteral("%1").arg(-errorCode, 3, 10, QLatin1Char('0'));
    // These three codes are shown in words, the others as numbers. A code that gains words in the
    // row has to be added here too, or the comparison below expects its number.
    const bool inWords = errorCode == QApt::AuthorizationRefused || errorCode == QApt::PackageScriptEnded
                         || errorCode == QApt::PackageLeftBroken;
    QCOMPARE(shown, inWords ? FailureReason::codeOnlyWords(errorCode) : number);
    // The words fit where the row's own first line fits.
    QVERIFY2(p->fontMetrics().horizontalAdvance(shown) <= p->fontMetrics().horizontalAdvance(what + QLatin1Char('-')),
             qPrintable(shown));
    // A package left broken says more in the tool tip, after the same words.
    if (errorCode == QApt::PackageLeftBroken)
        QVERIFY2(p->toolTip().startsWith(QStringLiteral("<p style='white-space:pre'>") + what + QStringLiteral("：")
                                         + shown + QStringLiteral("：")),
                 qPrintable(p->toolTip()));
    else if (inWords)
        QCOMPARE(p->toolTip(), TaskRowSupport::plainToolTip(what + QStringLiteral("：") + shown));
}

void TestTaskListForm::finishedActions_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<int>("request"); // the state the task manager reports first
    // Serves both as a flag and as the exact number of removeAgain signals expected, 1 or 0.
    QTest::addColumn<int>("removeAgain");

    QTest::newRow("retry a removal") << 10 << "zz-gitview" << int(TaskRemoving) << 1;
    // An installation starts by waiting in the queue, whereas the removal above reports that it is
    // removing as its first state.
    QTest::newRow("retry an install") << 9 << "zz-hexedit" << int(TaskWaiting) << 0;
    QTest::newRow("retry a cancelled one") << 12 << "zz-archiver" << int(TaskWaiting) << 0;
    QTest::newRow("install a removed one") << 8 << "zz-backup" << int(TaskWaiting) << 0;
}

void TestTaskListForm::finishedActions()
{
    QFETCH(int, state);
    QFETCH(QString, pkg);
    QFETCH(int, request);
    QFETCH(int, removeAgain);
    // With its package held back, an installation cannot run to its end while the signals are
    // being counted.
    QVERIFY(m_fx.holdBack(pkg));
    // Only an installed package is offered for removal.
    if (removeAgain)
        QVERIFY(m_fx.downloads.apt->addInstalled(pkg, QStringLiteral("1.0")));
    TaskManager *tm = TaskManager::instance();
    // The spies are set up before the click, because the first report may be emitted while the
    // click is still being handled.
    QSignalSpy changes(tm, &TaskManager::dataChanged);
    QSignalSpy removals(tm, &TaskManager::removeAgain);
    auto r = row(state, pkg, -1);
    QSignalSpy rebuilds(r.get(), &TaskListForm::stateChaned);

    // Lives outside the block below because it is read after the second click. For an installation
    // no dialog is expected, so its seen flag has to stay false.
    ShownDialog question;
    if (removeAgain) {
        // A removal again asks again, as the first one did: declined, nothing goes.
        ShownDialog declined;
        // The answer is arranged before the click that opens the dialog; button1 declines and
        // button0, used for the second round, accepts.
        answerNextDialog(&declined, "button1");
        actionButton(r.get())->click();
        QTRY_VERIFY_WITH_TIMEOUT(declined.seen, 60000);
        QVERIFY2(declined.message.contains(pkg), qPrintable(declined.message));
        // Declining has no effect whatever: no task report, no removal request and no rebuild, so
        // the counts further down belong to the second click alone.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(removals.count(), 0);
        QCOMPARE(rebuilds.count(), 0);
        answerNextDialog(&question, "button0");
    }
    actionButton(r.get())->click();

    // A removal goes once the store has worked out what it takes.
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 60000);
    QCOMPARE(changes.first().at(0).toString(), pkg);
    QCOMPARE(changes.first().at(1).toInt(), request);
    // Looks through all reports, not just the first, for one of the wrong kind: waiting for a
    // removal, removing for an installation. Reports for other packages are passed over.
    for (const QList<QVariant> &c : qAsConst(changes))
        QVERIFY2(c.at(0).toString() != pkg || c.at(1).toInt() != (removeAgain ? TaskWaiting : TaskRemoving),
                 "a removal retry never installs, an install retry never removes");
    QCOMPARE(removals.count(), removeAgain);
    QCOMPARE(question.seen, bool(removeAgain));
    if (removeAgain)
        QCOMPARE(removals.first().first().toString(), pkg);
    // One rebuild in total. For a removal this also shows that only the accepted question led to
    // one.
    QCOMPARE(rebuilds.count(), 1);
    // The removal ends here, not under a later test's download: its command's
    // time-out stops the package script and fails what waits behind it.
    const auto removalEnded = [&changes, &pkg] {
        for (const QList<QVariant> &c : qAsConst(changes)) {
            // Either outcome will do, since the test only needs the removal to be over, not to
            // succeed.
            if (c.at(0).toString() == pkg && (c.at(1).toInt() == TaskRemoved || c.at(1).toInt() == TaskRemoveFailed))
                return true;
        }
        return false;
    };
    if (removeAgain)
        QTRY_VERIFY_WITH_TIMEOUT(removalEnded(), 60000);
}

// Takes a single row through a whole download with hand-made reports, so each step builds on what
// the one before left on display.
void TestTaskListForm::downloadFollowsReports()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-gomoku");
    // 2097152 bytes are 2 × 1024 × 1024, shown as 2MB in the texts below.
    auto r = row(TaskDownloading, pkg, 0, -1, 10, QStringLiteral("2097152"));
    // Held on to so that later checks can tell an updated ring from a newly made one.
    QPointer<RingProcessButton> theRing = ring(r.get());
    QVERIFY(theRing);
    QCOMPARE(theRing->progress(), 10.0f);
    QCOMPARE(r->ringIconPath(), Pause);
    QCOMPARE(percentLabel(r.get())->text(), QStringLiteral("10%"));

    // The last argument is the speed in bytes per second: 2048 appears as 2KB/s.
    emit tm->dataChanged(pkg, TaskDownloading, 40, 2048);
    // Every row hears the reports for all packages. This one is for another, so its 90 and 9999
    // must not appear anywhere in the row.
    emit tm->dataChanged(QStringLiteral("zz-other"), TaskDownloading, 90, 9999);
    QCOMPARE(ring(r.get()), theRing.data());
    QCOMPARE(theRing->progress(), 40.0f);
    QCOMPARE(percentLabel(r.get())->text(), QStringLiteral("40%"));
    QCOMPARE(face(r.get())->sizeText(), QStringLiteral("2MB (2KB/s)"));

    // Paused: continue icon, the percent as last shown, and the row says it
    // is paused where a speed no longer true stood.
    emit tm->dataChanged(pkg, TaskPaused, 0, 0);
    QCOMPARE(r->ringIconPath(), Continue);
    QVERIFY(r->isPaused());
    QCOMPARE(theRing->progress(), 40.0f);
    QCOMPARE(percentLabel(r.get())->text(), QStringLiteral("40%"));
    QCOMPARE(face(r.get())->sizeText(), QStringLiteral("2MB (已暂停)"));
    // Waiting arrives with progress 0, like the pause before it, yet the label must stay at 40%
    // instead of dropping back. Only the speed text is cleared.
    emit tm->dataChanged(pkg, TaskWaiting, 0, 0);
    QCOMPARE(r->ringIconPath(), Pause);
    QCOMPARE(percentLabel(r.get())->text(), QStringLiteral("40%"));
    QCOMPARE(face(r.get())->sizeText(), QStringLiteral("2MB"));
    emit tm->dataChanged(pkg, TaskDownloading, 45, 2048);
    QCOMPARE(face(r.get())->sizeText(), QStringLiteral("2MB (2KB/s)"));

    // The first installing report keeps the speed, the second removes it.
    emit tm->dataChanged(pkg, TaskInstalling, 55, 0);
    // The ring may be deleted already or merely hidden until the event loop deletes it; both count
    // as gone.
    QVERIFY(!ring(r.get()) || !ring(r.get())->isVisibleTo(r.get()));
    QCOMPARE(statusLabel(r.get())->text(), QStringLiteral("安装中..."));
    QCOMPARE(percentLabel(r.get())->text(), QStringLiteral("55%"));
    QCOMPARE(face(r.get())->sizeText(), QStringLiteral("2MB (2KB/s)"));
    emit tm->dataChanged(pkg, TaskInstalling, 60, 0);
    QCOMPARE(percentLabel(r.get())->text(), QStringLiteral("60%"));
    QCOMPARE(face(r.get())->sizeText(), QStringLiteral("2MB"));

    // Finished: the row does not redraw itself, it asks for a rebuild.
    QSignalSpy rebuilds(r.get(), &TaskListForm::stateChaned);
    emit tm->dataChanged(pkg, TaskInstallFailed, 0, 0);
    QCOMPARE(rebuilds.count(), 1);
    // The old text still stands, since replacing the face is left to whoever answers the rebuild
    // signal.
    QCOMPARE(statusLabel(r.get())->text(), QStringLiteral("安装中..."));
}

// Here the clicks go to a real task, so the row's display and the manager's own state are checked
// side by side.
void TestTaskListForm::ringPausesAndResumesRealDownload()
{
    TaskManager *tm = TaskManager::instance();
    // Its library arrives and reports progress; the package itself is held.
    const QString pkg = QStringLiteral("zz-musicbox");
    QVERIFY(m_fx.holdBack(pkg, 15000));
    // Started before the row exists; the row is then created as waiting and catches up through the
    // reports that follow.
    tm->installPackage(app(pkg, QStringLiteral("音乐")));
    auto r = row(TaskWaiting, pkg);
    // Waits until real progress has arrived, so that a percent wrongly reset to 0 by the pause
    // would be noticed.
    QTRY_VERIFY_WITH_TIMEOUT(percentLabel(r.get())->text() != QStringLiteral("0%"), 60000);
    const QString percent = percentLabel(r.get())->text();
    const QString size = face(r.get())->sizeText();
    // Makes sure a speed is on display, otherwise the check that the pause replaces it would prove
    // nothing.
    QVERIFY2(size.contains(QStringLiteral("/s)")), qPrintable(size));

    ring(r.get())->click();
    QCOMPARE(Fixture::stateOf(pkg), int(TaskPaused));
    QCOMPARE(r->ringIconPath(), Continue);
    QCOMPARE(percentLabel(r.get())->text(), percent);
    // Keeps the part before the first space and adds the paused note: "2MB (2KB/s)" becomes "2MB
    // (已暂停)".
    const QString paused = size.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" (已暂停)");
    QCOMPARE(face(r.get())->sizeText(), paused);

    // While the package lists update, a resume is refused and can be tried again.
    AptUpdateLookalike update;
    QVERIFY(update.start());
    // Must be in place before the click, as it answers and records the dialog that the refused
    // resume brings up.
    DialogResponder responder;
    ring(r.get())->click();
    QCOMPARE(responder.count(QStringLiteral("正在更新源，请稍候...")), 1);
    QCOMPARE(Fixture::stateOf(pkg), int(TaskPaused));
    // The refusal must leave the row as it was, still paused and offering to continue, or the user
    // would have no way to try again.
    QCOMPARE(r->ringIconPath(), Continue);
    QVERIFY(r->isPaused());
    QCOMPARE(face(r.get())->sizeText(), paused);
    update.stop();
    ring(r.get())->click();
    QCOMPARE(Fixture::stateOf(pkg), int(TaskWaiting));
    QCOMPARE(r->ringIconPath(), Pause);
    // Still the one text from the refusal: the second resume went through without a dialog.
    QCOMPARE(responder.texts.size(), 1);
}

void TestTaskListForm::sizes_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero") << "0" << "0KB";
    // Negative, unreadable and empty sizes all come out as zero instead of an odd number or a
    // blank.
    QTest::newRow("negative") << "-5" << "0KB";
    QTest::newRow("no number") << "abc" << "0KB";
    QTest::newRow("empty") << "" << "0KB";
    // 1536 / 1024 = 1.5.
    QTest::newRow("bytes") << "1536" << "1.5KB";
    // 5 × 1024 × 1024 × 1024 bytes, more than a 32-bit int can hold (2147483647), so the size has
    // to be parsed as a wider type.
    QTest::newRow("beyond int") << "5368709120" << "5GB";
}

void TestTaskListForm::sizes()
{
    QFETCH(QString, size);
    QFETCH(QString, shown);
    auto r = row(TaskInstallFailed, QStringLiteral("zz-calendar"), -1, -1, 0, size);
    QCOMPARE(face(r.get())->sizeText(), shown);
}

// Guards against leaks when faces change: a row lives through many reports, so whatever one face
// adds must be gone or reused when the next one appears.
void TestTaskListForm::widgetCountStaysFlat()
{
    TaskManager *tm = TaskManager::instance();
    const QString pkg = QStringLiteral("zz-sudoku");
    auto r = row(TaskDownloading, pkg);
    const int states[] = {TaskInstalling, TaskRemoving, TaskDownloading, TaskPaused};
    auto cycle = [&] {
        for (int state : states)
            emit tm->dataChanged(pkg, state, 50, 100);
        // Ends the cycle on a failure face, which brings back the action button that is clicked at
        // the end. With the four reports above this makes five changes per cycle.
        r->setState(NotInstalled, TaskInstallFailed, false, false, 0, 0, -1, -8);
        flushDeletes();
    };
    // One cycle runs before the counting, so that anything created on first use is already part of
    // the baseline.
    cycle();
    const int widgets = r->findChildren<QWidget *>().size();
    // Counts all QObjects as well, because leftovers that are not widgets would escape the first
    // count.
    const int objects = r->findChildren<QObject *>().size();
    for (int i = 0; i < 4; ++i) // 20 more changes of face
        cycle();
    QCOMPARE(r->findChildren<QWidget *>().size(), widgets);
    QCOMPARE(r->findChildren<QObject *>().size(), objects);
    // The reused action button is still the form's and still answers.
    QSignalSpy rebuilds(r.get(), &TaskListForm::stateChaned);
    QVERIFY(m_fx.holdBack(pkg));
    // The row stands on a failed installation, so this click is a retry and asks for one rebuild.
    // A button connected again in every cycle could ask more than once.
    actionButton(r.get())->click();
    QCOMPARE(rebuilds.count(), 1);
}

void TestTaskListForm::serverTextIsPlain()
{
    // Holds tags and an entity, so that rendering it as rich text would visibly change it: the
    // tags would vanish and "&amp;" would turn into "&".
    const QString name = QStringLiteral("<b>粗</b><img src=x>&amp;");
    TaskListForm r(m_window.get());
    r.setTaskInfo(QString(), name, QStringLiteral("1"), TaskRemoved, QStringLiteral("zz-calendar"),
                  0, 0, 0, -1);
    QCOMPARE(face(&r)->nameText(), name);
    // A QLabel guesses the format by default and would treat such a name as HTML, so each label
    // with a text must be set to plain text explicitly.
    for (QLabel *l : r.findChildren<QLabel *>()) {
        if (!l->text().isEmpty())
            QCOMPARE(l->textFormat(), Qt::PlainText);
    }
    QTextDocument tip;
    // A tool tip has no plain-text setting, so the name must be escaped in it. Rendering the tip
    // as HTML and reading back its plain text must give the name unchanged.
    tip.setHtml(r.findChild<CusButtonForTaskItemInfo *>()->toolTip());
    QCOMPARE(tip.toPlainText(), name);
}

void TestTaskListForm::iconAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<bool>("defaultShown");
    // Port 1 on the local machine is not expected to answer, so the address counts as fetchable
    // while the default icon stays on display.
    QTest::newRow("https") << "https://127.0.0.1:1/i.png" << true << true;
    QTest::newRow("http") << "http://127.0.0.1:1/i.png" << true << true;
    QTest::newRow("ftp") << "ftp://127.0.0.1/i.png" << false << true;
    QTest::newRow("file") << "file:///usr/share/pixmaps/debian-logo.png" << false << true;
    // A check for the prefix "http" would let this one through; the scheme has to match as a
    // whole.
    QTest::newRow("http-like scheme") << "httpx://127.0.0.1/i.png" << false << true;
    // The scheme is right, but the single slash leaves the address without a host.
    QTest::newRow("http without host") << "http:/i.png" << false << true;
    QTest::newRow("resource") << ":/image/default.png" << false << true;
    // A placeholder, replaced in the test by the path of a freshly written image, since the
    // temporary directory is not known here.
    QTest::newRow("local file") << "LOCAL" << false << false;
}

void TestTaskListForm::iconAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, fetched);
    QFETCH(bool, defaultShown);
    // Has to live until the end of the test, because the image in it is read in the background.
    QTemporaryDir dir;
    QImage red(16, 16, QImage::Format_RGB32);
    // A plain red image makes one pixel enough to tell it from the default icon.
    red.fill(Qt::red);
    const QString local = dir.path() + QStringLiteral("/icon.png");
    QVERIFY(red.save(local));
    if (address == QLatin1String("LOCAL"))
        address = local;

    QCOMPARE(TaskRowSupport::isFetchableIconUrl(address), fetched);
    TaskManagerListItemInfoForm form;
    form.setInfo(address, QStringLiteral("x"), QStringLiteral("1"));
    auto *label = form.findChild<QLabel *>(QStringLiteral("taskItemDetailIcon_label"));
    // Some icon is there at once, whatever the address, so the row never shows an empty spot.
    QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
    // Looks at the centre, where scaling or rounded corners would not alter the colour.
    const auto centreIsRed = [label] {
        const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::red);
    };
    // A local file is decoded off this thread: the default icon shows first.
    if (defaultShown)
        QVERIFY(!centreIsRed());
    else
        QTRY_VERIFY(centreIsRed());
}

ZZ_TEST_MAIN(TestTaskListForm)
#include "TestTaskListForm.moc"
