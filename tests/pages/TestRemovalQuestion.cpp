// The question before a removal names every package that would go with it:
// a my-apps row and the batch removal over the real engine, whose resolver
// works on a temporary dpkg status, and the package script's commands that
// a confirmation starts.
#include "client/package/qapt/aptworker.h"
#include "client/package/qapt/backend.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/swmyappupdate.h"
#include "client/pages/myapps/swmydrvupdate.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/removalquestion.h"
#include "tests/package/linkedengine.h"
#include "tests/pages/myappsfixture.h"
#include "tests/support/aptroot.h"
#include "tests/widgets/widgetshots.h"

#include <QAtomicInt>
#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

using namespace MyAppsTest;

Q_DECLARE_METATYPE(PackagePresence)

namespace {

const int kWait = 60000;

QString neededStanza(const char *name, const char *fields)
{
    return QStringLiteral("Package: %1\nStatus: install ok installed\n%2Architecture: all\n"
                          "Version: 1.0\nDescription: test package\n\n")
        .arg(QLatin1String(name), QLatin1String(fields));
}

QAtomicInt g_lockWaits;
QtMessageHandler g_previousHandler = nullptr;

void countLockWaits(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("held by another process for more than")))
        g_lockWaits.fetchAndAddOrdered(1);
    g_previousHandler(type, context, message);
}

QString currentCommand()
{
    return QApt::AptWorker::instance()->backend()->currentCommand();
}

const QChar kWordJoiner(0x2060);
const QString kPackagesLabel = QStringLiteral("软件包：");

// The text of `markup` as read: word joiners draw nothing.
QString plainText(const QString &markup)
{
    QTextDocument doc;
    doc.setHtml(markup);
    return doc.toPlainText().remove(kWordJoiner);
}

bool isHiddenCharacter(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Where "软件包：" stands on `line` of `text` after blank space as if it
// started the line: it starts the line, or more than a character's width
// of blank lies between it and the ink before it. Empty when it never does.
// Whether `glyphs` drawn in `font` leave any ink.
bool leavesInk(const QString &glyphs, const QFont &font)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(32, 56, glyphs);
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != qRgb(255, 255, 255))
                return true;
        }
    }
    return false;
}

QString packageWordsAfterBlank(const QString &text, const QTextLine &line, const QFont &font)
{
    const QFontMetrics metrics(font);
    const qreal character = metrics.horizontalAdvance(QChar(0x957f));
    const int end = line.textStart() + line.textLength();
    int inkEnd = -1;
    for (int i = line.textStart(); i < end;) {
        const int size = text.at(i).isHighSurrogate() && i + 1 < end ? 2 : 1;
        if (text.midRef(i).startsWith(kPackagesLabel)
            && (inkEnd < 0 || line.cursorToX(i) - line.cursorToX(inkEnd) >= character))
            return text.mid(line.textStart(), line.textLength());
        if (leavesInk(text.mid(i, size), font))
            inkEnd = i + size;
        i += size;
    }
    return QString();
}

// The part of `label` the dialog shows without scrolling, in the label's
// coordinates.
QRect unscrolledPart(const QLabel *label)
{
    QRect part = label->rect();
    for (const QWidget *w = label; w && !w->isWindow(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        part &= QRect(label->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    return part;
}

// The question `dialog` shows names the packages on its first line, in
// logical order, where the dialog shows it without scrolling; the title is
// shown as the shared rule shows it, whatever it holds.
void verifyPackagesFirst(QWidget *dialog, const QString &firstLine, const QString &title)
{
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("message_label"));
    QVERIFY(label);
    const QString markup = label->text();
    for (int i = 0; i < markup.size(); ++i) {
        // The question's own word joiners, each before the heading's words.
        if (markup.at(i) == kWordJoiner && markup.midRef(i + 1).startsWith(kPackagesLabel))
            continue;
        QVERIFY2(!isHiddenCharacter(markup.at(i)),
                 qPrintable(QStringLiteral("U+%1 in the message").arg(markup.at(i).unicode(), 4, 16)));
    }
    // Laid out as the label lays it out: a word longer than the line is not broken.
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(wrap);
    doc.setHtml(markup);
    doc.setTextWidth(label->contentsRect().width());
    QVERIFY2(qAbs(doc.size().height() - label->height()) <= 2,
             qPrintable(QStringLiteral("document %1 px, label %2 px").arg(doc.size().height()).arg(label->height())));
    const QTextBlock first = doc.begin();
    QCOMPARE(first.text(), firstLine);
    QCOMPARE(first.textDirection(), Qt::LeftToRight);
    // The text of its lines, not the width of the block.
    QRectF text;
    for (int i = 0; i < first.layout()->lineCount(); ++i)
        text |= first.layout()->lineAt(i).naturalTextRect();
    const QRect firstRect =
        text.translated(doc.documentLayout()->blockBoundingRect(first).topLeft()).toAlignedRect();
    const QRect shown = unscrolledPart(label);
    QVERIFY2(shown.contains(firstRect),
             qPrintable(QStringLiteral("first line %1,%2 %3x%4 outside the shown %5,%6 %7x%8")
                            .arg(firstRect.x()).arg(firstRect.y()).arg(firstRect.width()).arg(firstRect.height())
                            .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    QVERIFY(dialog->rect().contains(QRect(label->mapTo(dialog, shown.topLeft()), shown.size())));
    // The heading lies over the first line, whole.
    auto *heading = label->findChild<QLabel *>(QStringLiteral("heading_label"));
    QVERIFY(heading && heading->isVisibleTo(dialog));
    QCOMPARE(heading->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(heading->width(), label->width());
    const QRect firstBlock = doc.documentLayout()->blockBoundingRect(first).toAlignedRect();
    QVERIFY2(heading->geometry().contains(firstBlock) && heading->height() <= firstBlock.height() + 1,
             qPrintable(QStringLiteral("heading %1 px, first line %2 px").arg(heading->height()).arg(firstBlock.height())));
    // No line but the first shows the heading's words at its start, nor after
    // a blank that starts them anew; no line runs out of the label.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            QVERIFY2(line.naturalTextWidth() <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("a line of %1 px").arg(line.naturalTextWidth())));
            if (block == first && i == 0)
                continue;
            const QString shown = packageWordsAfterBlank(block.text(), line, label->font());
            QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("a line shows a package line: %1").arg(shown)));
        }
    }
    // The title as the rule shows it, and nothing of it beyond.
    const QString plain = doc.toPlainText().remove(kWordJoiner);
    const QString shownTitle = RemovalQuestion::shownTitle(title);
    QVERIFY(!shownTitle.isEmpty());
    QVERIFY2(plain.contains(shownTitle), qPrintable(plain));
    QVERIFY(shownTitle.size() <= RemovalQuestion::kTitleShownLength + 1); // a pair of surrogates at most
}

} // namespace

class TestRemovalQuestion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void questionNamesWhatGoes_data();
    void questionNamesWhatGoes();
    void taskWindowRetryNamesWhatGoes();
    void taskWindowRetryOfWhatIsNotInstalled_data();
    void taskWindowRetryOfWhatIsNotInstalled();
    void goneRemovalLeavesARunningTask();
    void batchNamesWhatGoes();
    void batchWithNothingElseNamesTheChosen();
    void questionComesWhileTheDatabaseIsHeld();
    void hostileTitles_data();
    void hostileTitles();
    void shownTitle_data();
    void shownTitle();
    void notAllowedTexts_data();
    void notAllowedTexts();
    void screenshot_data();
    void screenshot();

private:
    QPushButton *removeButton(bool driver, const QString &pkg, const QString &title);
    void ask(const QString &kind, const QString &title);
    void grabQuestion(const QString &kind, const QString &title, const std::function<void(QWidget *)> &check,
                      QImage *image, QString *seen, int *headingBottom);

    Database m_db;
    std::unique_ptr<QWidget> m_rows;
};

void TestRemovalQuestion::initTestCase()
{
    WidgetShots::init();
    WidgetTestKit::useInertTaskManager();
    QString problem;
    QVERIFY2(m_db.setUp(&problem), qPrintable(problem));
    TestApt::AptRoot apt(m_db.root->root());
    QVERIFY(apt.prepare({}, {QStringLiteral("i386")}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-leaf"), QStringLiteral("1.0")));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-base"), QStringLiteral("1.0")));
    for (const char *user : {"zz-user", "zz-viewer", "zz-editor"})
        QVERIFY(apt.addInstalled(QLatin1String(user), QStringLiteral("1.0"), QStringLiteral("all"),
                                 {QStringLiteral("Depends: zz-base")}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-corelib"), QStringLiteral("1.0")));
    // A runtime that a hundred and forty packages need, as perl is.
    QVERIFY(apt.addInstalled(QStringLiteral("zz-runtime"), QStringLiteral("1.0")));
    for (int i = 0; i < 140; ++i)
        QVERIFY(apt.addInstalled(QStringLiteral("zz-runtime-module-%1").arg(i, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("1.0"), QStringLiteral("all"),
                                 {QStringLiteral("Depends: zz-runtime")}));
    // A library installed for two architectures whose other copy needs a
    // helper that needs the native copy: removing the library takes both.
    const QString same = QStringLiteral("Multi-Arch: same");
    QVERIFY(apt.addInstalled(QStringLiteral("zz-media"), QStringLiteral("1.0"), TestApt::nativeArch(), {same}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-media"), QStringLiteral("1.0"), QStringLiteral("i386"),
                             {same, QStringLiteral("Depends: zz-helper")}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-helper"), QStringLiteral("1.0"), TestApt::nativeArch(),
                             {QStringLiteral("Multi-Arch: foreign"), QStringLiteral("Depends: zz-media")}));
    // Nothing of these is installed: a name another package provides, and
    // a package removed with its configuration files left.
    QVERIFY(apt.addInstalled(QStringLiteral("zz-provider"), QStringLiteral("1.0"), QStringLiteral("all"),
                             {QStringLiteral("Provides: zz-provided")}));
    QVERIFY(apt.addInstalled(QStringLiteral("zz-leftconf"), QStringLiteral("1.0"), QStringLiteral("all"),
                             {QStringLiteral("Conffiles:\n /etc/zz-leftconf.conf 0123456789abcdef0123456789abcdef")},
                             QStringLiteral("deinstall ok config-files")));
    // Only the copy of another architecture is left: the store removes that one.
    QVERIFY(apt.addInstalled(QStringLiteral("zz-oldlib"), QStringLiteral("1.0"), QStringLiteral("i386"), {same}));
    QVERIFY(apt.setStatus(apt.status()
                          + neededStanza("zz-cleaner", "Priority: important\nDepends: zz-corelib\n").toUtf8()));
    // The titles the store knows of some of them: an app and a driver.
    QVERIFY(Database::addApps({appRecord(5, QStringLiteral("zz-user"), QStringLiteral("用户工具")),
                               appRecord(6, QStringLiteral("zz-media"), QStringLiteral("媒体库"))}));
    QVERIFY(Database::addDrivers({driverRecord(0, QStringLiteral("zz-viewer"), QStringLiteral("看图驱动"))}));
    // Long enough for a confirmed command to be seen in flight (the inert
    // script never answers).
    QApt::Backend::setCommandTimeout(3000);
    useLinkedPackageEngine();
    TaskManager::instance();
}

void TestRemovalQuestion::cleanup()
{
    m_rows.reset();
    QList<TaskInfo> running;
    QTRY_VERIFY_WITH_TIMEOUT((running.clear(), TaskManager::instance()->getTaskList(&running, false),
                              running.isEmpty()),
                             kWait);
}

void TestRemovalQuestion::questionNamesWhatGoes_data()
{
    QTest::addColumn<bool>("driver");
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("command");
    const QString three = QStringLiteral("\n将同时卸载以下3个软件包，请确认是否全部卸载：zz-editor、zz-user（用户工具）、zz-viewer（看图驱动）");
    QTest::newRow("nothing else goes")
        << false << "zz-leaf" << "叶子" << "button0" << "提示|软件包：zz-leaf\n请确认是否要卸载软件'叶子'？"
        << "remove zz-leaf";
    QTest::newRow("three dependants go along, two of them titled")
        << false << "zz-base" << "基础库" << "button0" << "提示|软件包：zz-base\n请确认是否要卸载软件'基础库'？" + three
        << "remove zz-base zz-editor zz-user zz-viewer";
    QTest::newRow("not confirmed")
        << false << "zz-base" << "基础库" << "button1" << "提示|软件包：zz-base\n请确认是否要卸载软件'基础库'？" + three << "";
    QTest::newRow("a driver, nothing else goes")
        << true << "zz-leaf" << "显卡驱动" << "button0" << "提示|软件包：zz-leaf\n请确认是否要卸载驱动'显卡驱动'？"
        << "remove zz-leaf";
    // A title that shows nothing leaves the package in its place.
    QTest::newRow("a driver without a title")
        << true << "zz-leaf" << "" << "button1" << "提示|软件包：zz-leaf\n请确认是否要卸载驱动'zz-leaf'？" << "";
    QTest::newRow("a driver whose title draws nothing")
        << true << "zz-leaf" << "\u3164\u200b\u2800" << "button1" << "提示|软件包：zz-leaf\n请确认是否要卸载驱动'zz-leaf'？"
        << "";
    QTest::newRow("a driver, three dependants go along")
        << true << "zz-base" << "显卡驱动" << "button1" << "提示|软件包：zz-base\n请确认是否要卸载驱动'显卡驱动'？" + three << "";
    // Both copies named, each with its architecture.
    const QString native = "zz-media:" + TestApt::nativeArch();
    QTest::newRow("the copy of another architecture goes along")
        << false << "zz-media" << "媒体库" << "button0"
        << "提示|软件包：" + native + "\n请确认是否要卸载软件'媒体库'？\n将同时卸载以下2个软件包，请确认是否全部卸载：zz-helper、zz-media:i386（媒体库）"
        << "remove " + native + " zz-helper zz-media:i386";
    QTest::newRow("only another architecture's copy is left")
        << false << "zz-oldlib" << "旧库" << "button0" << "提示|软件包：zz-oldlib:i386\n请确认是否要卸载软件'旧库'？"
        << "remove zz-oldlib:i386";
    QString modules;
    for (int i = 0; i < 140; ++i)
        modules += QStringLiteral("%1zz-runtime-module-%2").arg(i ? QStringLiteral("、") : QString()).arg(i, 3, 10, QLatin1Char('0'));
    QTest::newRow("a hundred and forty go along")
        << false << "zz-runtime" << "运行库" << "button1"
        << QStringLiteral("提示|软件包：zz-runtime\n请确认是否要卸载软件'运行库'？\n将同时卸载以下140个软件包，请确认是否全部卸载：%1").arg(modules)
        << "";
    QTest::newRow("an important package would go along")
        << false << "zz-corelib" << "清理工具" << "button0"
        << "提示|软件包：zz-corelib\n卸载“清理工具”将同时卸载系统必需的软件包：zz-cleaner，不能在软件商店中卸载。" << "";
}

// The row's remove button, an app's or a driver's.
QPushButton *TestRemovalQuestion::removeButton(bool driver, const QString &pkg, const QString &title)
{
    if (driver) {
        auto *row = new SwMyDrvUpdate(nullptr);
        row->setData(driverRecord(0, pkg, title), 0);
        m_rows.reset(row);
    } else {
        auto *row = new SwMyAppUpdate(nullptr);
        row->setAppInfo(appRecord(0, pkg, title), 0);
        m_rows.reset(row);
    }
    return m_rows->findChild<QPushButton *>("ignore_pushButton");
}

void TestRemovalQuestion::questionNamesWhatGoes()
{
    QFETCH(bool, driver);
    QFETCH(QString, pkg);
    QFETCH(QString, title);
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QFETCH(QString, command);
    QPushButton *remove = removeButton(driver, pkg, title);
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    DialogAnswerer dialogs;
    dialogs.answers << answer;
    if (command.isEmpty() && answer == QLatin1String("button0"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("removal of \"" + pkg + "\" not offered"));
    remove->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen, QStringList{shown}, kWait);
    if (command.isEmpty()) {
        QTest::qWait(200);
        QCOMPARE(changes.count(), 0);
        return;
    }
    QCOMPARE(changes.value(0).value(0).toString(), pkg);
    QTRY_COMPARE_WITH_TIMEOUT(currentCommand(), command, kWait);
}

// The task window's removal again asks with the same names, a title with
// markup characters shown as written.
void TestRemovalQuestion::taskWindowRetryNamesWhatGoes()
{
    TaskListForm row(nullptr);
    row.setTaskInfo(QStringLiteral(":/image/default.png"), QStringLiteral("基础&库"), QStringLiteral("0"),
                    TaskRemoveFailed, QStringLiteral("zz-base"), 0, 0, -1, -1);
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    DialogAnswerer dialogs;
    dialogs.answers << QStringLiteral("button1");
    row.findChild<QPushButton *>(QStringLiteral("app_status_pushButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen,
                              QStringList{"提示|软件包：zz-base\n请确认是否要卸载软件'基础&库'？\n"
                                          "将同时卸载以下3个软件包，请确认是否全部卸载："
                                          "zz-editor、zz-user（用户工具）、zz-viewer（看图驱动）"},
                              kWait);
    QTest::qWait(200);
    QCOMPARE(changes.count(), 0);
}

void TestRemovalQuestion::taskWindowRetryOfWhatIsNotInstalled_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("box"); // empty: the task ends as removed, nothing asked
    QTest::newRow("removed meanwhile") << "zz-gone" << "";
    QTest::newRow("removed, its configuration files left") << "zz-leftconf" << "";
    QTest::newRow("another package provides the name") << "zz-provided" << "";
    // zz-leaf is installed: the name is not, and nothing says it went.
    QTest::newRow("a pattern of an installed package")
        << "zz-leaf:any" << "提示|软件包：zz-leaf:any\n“叶子”没有安装，未卸载。";
}

// The task window's removal again of a package dpkg no longer holds
// installed has nothing left to do: the task ends as removed (已卸载),
// without a question. A name that stands for no installed copy at all is
// told in a box, and its task is left as it is.
void TestRemovalQuestion::taskWindowRetryOfWhatIsNotInstalled()
{
    QFETCH(QString, pkg);
    QFETCH(QString, box);
    TaskListForm row(nullptr);
    row.setTaskInfo(QStringLiteral(":/image/default.png"), QStringLiteral("叶子"), QStringLiteral("0"),
                    TaskRemoveFailed, pkg, 0, 0, -1, -1);
    QSignalSpy changes(TaskManager::instance(), &TaskManager::dataChanged);
    QSignalSpy rowChanges(&row, &TaskListForm::stateChaned);
    DialogAnswerer dialogs;
    dialogs.answers << QStringLiteral("button0");
    if (!box.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("removal of \"" + QRegularExpression::escape(pkg)
                                                              + "\" not offered"));
    row.findChild<QPushButton *>(QStringLiteral("app_status_pushButton"))->click();
    if (box.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, kWait);
        QCOMPARE(changes.first().value(0).toString(), pkg);
        QCOMPARE(changes.first().value(1).toInt(), int(TaskRemoved));
        int installed = -1;
        int state = -1;
        TaskManager::instance()->getTaskStatus(pkg, &installed, &state);
        QCOMPARE(state, int(TaskRemoved));
        QVERIFY(rowChanges.count() > 0);
        QTest::qWait(200);
        QCOMPARE(dialogs.seen, QStringList());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen, QStringList{box}, kWait);
    QTest::qWait(200);
    QCOMPARE(changes.count(), 0);
}

// A task that runs again by the time the plan of its retry tells that the
// package is gone (another removal of it started meanwhile) is left to run.
void TestRemovalQuestion::goneRemovalLeavesARunningTask()
{
    AppInfo info;
    info.pkgName = QStringLiteral("zz-gone-again");
    info.name = QStringLiteral("叶子");
    TaskManager *tm = TaskManager::instance();
    tm->removePackage(info);
    QSignalSpy changes(tm, &TaskManager::dataChanged);
    QTest::ignoreMessage(QtWarningMsg, "the task of \"zz-gone-again\" runs; it is not ended as removed");
    tm->endGoneRemoval(info);
    QCOMPARE(changes.count(), 0);
    int installed = -1;
    int state = -1;
    tm->getTaskStatus(info.pkgName, &installed, &state);
    QCOMPARE(state, int(TaskRemoving));
}

void TestRemovalQuestion::notAllowedTexts_data()
{
    QTest::addColumn<PackagePresence>("presence");
    QTest::addColumn<QStringList>("needed");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("text");
    const QStringList none;
    const QString shown = QStringLiteral("“图片查看器”");
    const PackagePresence installed = PackagePresence::Installed;
    QTest::newRow("would install or change")
        << installed << none << none << QStringList{"zz-a", "zz-b"} << ""
        << "卸载" + shown + "将同时安装或更改以下软件包：zz-a、zz-b，不能在软件商店中卸载。";
    QTest::newRow("held itself") << installed << none << QStringList{"zz-viewer"} << none << ""
                                 << shown + "处于保持（hold）状态，不能在软件商店中卸载。";
    QTest::newRow("needed before held")
        << installed << QStringList{"zz-viewer"} << QStringList{"zz-x"} << none << ""
        << shown + "是系统必需的软件包，不能在软件商店中卸载。";
    QTest::newRow("held itself, no outcome") << PackagePresence::NotLookedUp << none << QStringList{"zz-viewer"}
                                             << none << "apt cannot work out the removal of zz-viewer"
                                             << shown + "处于保持（hold）状态，不能在软件商店中卸载。";
    QTest::newRow("no outcome") << PackagePresence::NotLookedUp << none << none << none
                                << "the apt cache did not open"
                                << "无法确定卸载" + shown + "会影响哪些软件包，未卸载。";
    QTest::newRow("not installed") << PackagePresence::NotInstalled << none << none << none << ""
                                   << shown + "没有安装，未卸载。";
    QTest::newRow("a pattern, not a copy") << PackagePresence::NoSingleCopy << none << none << none << ""
                                           << shown + "没有安装，未卸载。";
    QTest::newRow("only provided") << PackagePresence::OnlyProvided << none << none << none << ""
                                   << shown + "没有安装，只由其他软件包提供，未卸载。";
    // The stanza left behind still says the system needs it; nothing of it
    // is installed.
    QTest::newRow("configuration files left of a needed one")
        << PackagePresence::ConfigFiles << QStringList{"zz-viewer"} << none << none << ""
        << shown + "没有安装，只留有配置文件，未卸载。";
}

// The box says the true reason a removal is not offered.
void TestRemovalQuestion::notAllowedTexts()
{
    RemovalPlan plan;
    plan.pkgName = QStringLiteral("zz-viewer");
    QFETCH(PackagePresence, presence);
    QFETCH(QStringList, needed);
    QFETCH(QStringList, held);
    QFETCH(QStringList, changed);
    QFETCH(QString, problem);
    QFETCH(QString, text);
    plan.presence = presence;
    plan.needed = needed;
    plan.held = held;
    plan.changed = changed;
    plan.problem = problem;
    QVERIFY(!plan.allowed());
    QCOMPARE(plainText(RemovalQuestion::notAllowedText(QStringLiteral("图片查看器"), plan)),
             "软件包：zz-viewer\n" + text);
}

// 一键卸载 of two chosen apps names them and what goes beyond them, and
// each removal goes to the package script with what its own plan takes.
void TestRemovalQuestion::batchNamesWhatGoes()
{
    QVERIFY(Database::addApps({appRecord(0, QStringLiteral("zz-base"), QStringLiteral("基础库")),
                               appRecord(1, QStringLiteral("zz-leaf"), QStringLiteral("叶子"))}));
    auto clearDb = qScopeGuard([this] { m_db.clear(); });
    SwMyAppW page;
    page.resize(860, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.refresh(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), kWait);
    const QList<SwMyAppUpdate *> rows =
        rowsIn<SwMyAppUpdate>(page.findChild<QWidget *>("myApp_list_wrapper_widget"));
    QCOMPARE(rows.size(), 4);
    for (SwMyAppUpdate *row : rows) {
        if (row->record().packageName == QLatin1String("zz-base")
            || row->record().packageName == QLatin1String("zz-leaf"))
            row->findChild<QCheckBox *>()->click();
    }
    QStringList commands;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&commands] {
        const QString now = currentCommand();
        if (!now.isEmpty() && !commands.contains(now))
            commands << now;
    });
    watch.start(10);
    DialogAnswerer dialogs;
    page.findChild<QPushButton *>("processAllApp_pushButton")->click();
    // In the order of the titles (叶 before 基).
    QTRY_COMPARE_WITH_TIMEOUT(
        dialogs.seen,
        QStringList{"提示|软件包：zz-leaf、zz-base\n请确认是否要卸载所选软件？\nzz-leaf（叶子）、zz-base（基础库）\n"
                    "将同时卸载以下3个软件包，请确认是否全部卸载：zz-editor、zz-user（用户工具）、zz-viewer（看图驱动）"},
        kWait);
    // One removal command for all of them, nothing but what the question named.
    QTRY_COMPARE_WITH_TIMEOUT(commands, QStringList({"remove zz-leaf zz-base zz-editor zz-user zz-viewer"}),
                              kWait);
}

// The batch question when nothing else goes names each chosen app, and a
// title is shown as written.
void TestRemovalQuestion::batchWithNothingElseNamesTheChosen()
{
    AppInfo leaf;
    leaf.pkgName = QStringLiteral("zz-leaf");
    leaf.name = QStringLiteral("叶子<b>");
    AppInfo editor;
    editor.pkgName = QStringLiteral("zz-editor");
    QCOMPARE(plainText(RemovalQuestion::forBatch(false, {leaf, editor}, {})),
             QStringLiteral("软件包：zz-leaf、zz-editor\n请确认是否要卸载所选软件？\nzz-leaf（叶子<b>）、zz-editor"));
    QCOMPARE(plainText(RemovalQuestion::forBatch(true, {leaf}, {})),
             QStringLiteral("软件包：zz-leaf\n请确认是否要卸载所选设备驱动？\nzz-leaf（叶子<b>）"));
    editor.name = QStringLiteral("\u202e\u200b");
    QCOMPARE(plainText(RemovalQuestion::forBatch(false, {editor}, {})),
             QStringLiteral("软件包：zz-editor\n请确认是否要卸载所选软件？"));
}

// Another process holds the database lock: the question comes after one
// bounded wait for the titles, and names the packages alone.
void TestRemovalQuestion::questionComesWhileTheDatabaseIsHeld()
{
    std::unique_ptr<QProcess> holder(TestEnv::startChild(
        TestEnv::builtProgram(QStringLiteral("zz_db_lockholder")), {QStringLiteral("600000")}, "locked"));
    QVERIFY(holder);
    qputenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS", "300");
    g_lockWaits.storeRelease(0);
    g_previousHandler = qInstallMessageHandler(countLockWaits);
    auto restore = qScopeGuard([&holder] {
        qInstallMessageHandler(g_previousHandler);
        qunsetenv("ZUZUZOZO_DB_LOCK_TIMEOUT_MS");
        holder->kill();
        holder->waitForFinished(60000);
    });
    SwMyAppUpdate row(nullptr);
    row.setAppInfo(appRecord(0, QStringLiteral("zz-base"), QStringLiteral("基础库")), 0);
    DialogAnswerer dialogs;
    dialogs.answers << QStringLiteral("button1");
    row.findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        dialogs.seen,
        QStringList{"提示|软件包：zz-base\n请确认是否要卸载软件'基础库'？\n"
                    "将同时卸载以下3个软件包，请确认是否全部卸载：zz-editor、zz-user、zz-viewer"},
        kWait);
    QCOMPARE(g_lockWaits.loadAcquire(), 1);
}

namespace {

const QString kMimic = QStringLiteral("文本编辑器'（zz-textpad）？");

QString repeated(const QString &text, int times)
{
    QString all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

} // namespace

void TestRemovalQuestion::hostileTitles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstLine");
    const QList<QPair<QString, QString>> kinds{
        {"app", "zz-leaf"},
        {"app with others", "zz-base"},
        {"driver", "zz-leaf"},
        {"driver with others", "zz-base"},
        {"task window", "zz-base"},
        {"batch", "zz-leaf、zz-base"},
        {"batch of drivers", "zz-leaf、zz-base"},
        {"refusal", "zz-corelib"},
        {"refusal of a card", "zz-cleaner"},
    };
    const QString textpad = QStringLiteral("软件包：zz-textpad");
    QList<QPair<QByteArray, QString>> titles{
        {"20 paragraph separators", kMimic + repeated(QStringLiteral("\u2029"), 20)},
        {"330 paragraph separators", kMimic + repeated(QStringLiteral("\u2029"), 330)},
        {"line separators and controls", kMimic + repeated(QStringLiteral("\u2028\n\r\t\x01"), 100)},
        {"ends in a right-to-left override", QStringLiteral("网络管理器\u202e")},
        {"bidi isolates and zero widths", QStringLiteral("\u2067管理\u200b\u200d器\u2066\ufeff\u061c")},
        {"arg markers", QStringLiteral("编辑器%1%2%3%L1")},
        {"no-break spaces", QStringLiteral("网络") + repeated(QStringLiteral("\u00a0"), 200) + QStringLiteral("管理器")},
        {"very long", repeated(QStringLiteral("很长的标题"), 2000)},
        {"mimics a package", kMimic},
        {"stacked marks", QStringLiteral("a") + repeated(QStringLiteral("\u0301\u0316"), 300)},
        {"right to left", QStringLiteral("מנהל רשת")},
        {"markup", QStringLiteral("<br/><br/><b>粗体</b>&nbsp;")},
        // Letters and symbols that draw nothing, lining a package line up under the real one.
        {"Hangul fillers", repeated(QStringLiteral("\u3164"), 13) + textpad},
        {"Hangul choseong fillers", repeated(QStringLiteral("\u115f"), 13) + textpad},
        {"Hangul jungseong fillers", repeated(QStringLiteral("\u1160"), 13) + textpad},
        {"halfwidth Hangul fillers", repeated(QStringLiteral("\uffa0"), 13) + textpad},
        {"blank braille", repeated(QStringLiteral("\u2800"), 13) + textpad},
        {"variation selectors, joiners and tags",
         repeated(QStringLiteral("\u034f\ufe0f\U000E0020\U000E0100\u17b4"), 13) + textpad},
        // Marks newer than Qt's tables, and code points no table knows.
        {"unknown marks", QStringLiteral("a") + repeated(QStringLiteral("\u1ac1\u1ac2"), 30)},
        {"unknown code points", repeated(QStringLiteral("\u0898\U0001E08F\ue000\U000F0000"), 8) + textpad},
        // Ink that reaches up into the line above.
        {"tall radicals with marks", repeated(QStringLiteral("\u23b7\u0344\u0344"), 10)},
    };
    // Visible letters that wrap a package line to the start of a line, at
    // every place of the wrap.
    for (int pad = 0; pad < 4; ++pad)
        titles << qMakePair("wrapped package words, pad " + QByteArray::number(pad),
                            QString(pad, QChar(0x957f)) + repeated(kPackagesLabel, 8));
    for (const auto &kind : kinds) {
        for (const auto &title : titles)
            QTest::addRow("%s, %s", qPrintable(kind.first), title.first.constData())
                << kind.first << title.second << kPackagesLabel + kind.second;
    }
}
// Starts the question of `kind` about a package titled `title`: the real
// row, driver row and task window row; the batch question as 一键卸载
// shows it, with the hostile title first and on the others too; the box
// refusing a removal that would take a needed package, and the card's box
// refusing a protected package.
void TestRemovalQuestion::ask(const QString &kind, const QString &title)
{
    if (kind.startsWith(QLatin1String("batch"))) {
        const bool drivers = kind.endsWith(QLatin1String("drivers"));
        AppInfo hostile;
        hostile.pkgName = QStringLiteral("zz-leaf");
        hostile.name = title;
        AppInfo plain;
        plain.pkgName = QStringLiteral("zz-base");
        plain.name = QStringLiteral("基础库");
        const QStringList others{RemovalQuestion::shownName(title, QStringLiteral("zz-editor")),
                                 RemovalQuestion::shownName(QStringLiteral("用户工具"), QStringLiteral("zz-user"))};
        QTimer::singleShot(0, this, [drivers, hostile, plain, others] {
            execGuardedDialog(2, QStringLiteral("提示"), RemovalQuestion::forBatch(drivers, {hostile, plain}, others),
                              drivers ? QStringLiteral("点击确认后该驱动关联设备均会卸载") : QString(), {}, nullptr);
        });
        return;
    }
    if (kind == QLatin1String("task window")) {
        auto *row = new TaskListForm(nullptr);
        row->setTaskInfo(QStringLiteral(":/image/default.png"), title, QStringLiteral("0"), TaskRemoveFailed,
                         QStringLiteral("zz-base"), 0, 0, -1, -1);
        m_rows.reset(row);
        row->findChild<QPushButton *>(QStringLiteral("app_status_pushButton"))->click();
        return;
    }
    if (kind == QLatin1String("refusal of a card")) {
        showRemovalRefused(QStringLiteral("zz-cleaner"), title);
        return;
    }
    if (kind == QLatin1String("refusal")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("removal of \"zz-corelib\" not offered"));
        removeButton(false, QStringLiteral("zz-corelib"), title)->click();
        return;
    }
    const bool driver = kind.startsWith(QLatin1String("driver"));
    const bool leaf = !kind.endsWith(QLatin1String("others"));
    removeButton(driver, leaf ? QStringLiteral("zz-leaf") : QStringLiteral("zz-base"), title)->click();
}

// The dialog `ask` opens for `kind` and `title`, checked by `check` while
// it is open and grabbed into `image`; what the answerer saw is put in
// `seen`, and where the heading ends in `headingBottom`.
void TestRemovalQuestion::grabQuestion(const QString &kind, const QString &title,
                                       const std::function<void(QWidget *)> &check, QImage *image, QString *seen,
                                       int *headingBottom)
{
    DialogAnswerer dialogs;
    // A refusal has its one button.
    dialogs.answers << (kind.startsWith(QLatin1String("refusal")) ? QStringLiteral("button0") : QStringLiteral("button1"));
    dialogs.whileOpen = [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        check(dialog);
        if (QTest::currentTestFailed())
            return;
        auto *heading = dialog->findChild<QLabel *>(QStringLiteral("heading_label"));
        *headingBottom = heading->mapTo(dialog, QPoint(0, heading->height())).y();
        *image = dialog->grab().toImage();
    };
    ask(kind, title);
    QTRY_VERIFY_WITH_TIMEOUT(!dialogs.seen.isEmpty(), kWait);
    *seen = dialogs.seen.value(0);
    m_rows.reset();
}

// Whatever a title holds, the question names the packages on its first
// line, where the dialog shows it unscrolled and in logical order, and no
// other line starts as that one does; the title is cleaned and cut, and
// the question keeps its count. The first line looks the same, pixel for
// pixel, as in the question about the same packages without a title: no
// ink of the title reaches it.
void TestRemovalQuestion::hostileTitles()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, firstLine);
    QString seen;
    QImage untitled;
    int untitledBottom = 0;
    grabQuestion(kind, QString(), [](QWidget *) {}, &untitled, &seen, &untitledBottom);
    QVERIFY(!untitled.isNull());
    QImage titled;
    int headingBottom = 0;
    grabQuestion(kind, title, [&](QWidget *dialog) {
        verifyPackagesFirst(dialog, firstLine, title);
        // Nothing but the 140 modules of another case makes the message scroll.
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("message_scroll")));
    }, &titled, &seen, &headingBottom);
    QVERIFY2(!titled.isNull(), "the checks of the open dialog failed");
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/removal-question");
    QDir().mkpath(dir);
    const QString shot = QStringLiteral("%1/%2.png")
                             .arg(dir, QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[ ,]+"), "-"));
    QVERIFY(titled.save(shot));
    QCOMPARE(headingBottom, untitledBottom);
    const QRect top(0, 0, titled.width(), headingBottom);
    QVERIFY2(titled.copy(top) == untitled.copy(top), qPrintable("the first line differs: " + shot));
    // The others keep their count, whatever markers a title holds.
    if (kind.endsWith(QLatin1String("others")) || kind == QLatin1String("task window"))
        QVERIFY2(seen.contains(QStringLiteral("将同时卸载以下3个软件包")), qPrintable(seen));
    if (kind.startsWith(QLatin1String("batch")))
        QVERIFY2(seen.contains(QStringLiteral("将同时卸载以下2个软件包")), qPrintable(seen));
    QVERIFY(!seen.contains(QLatin1String("%3")) || title.contains(QLatin1String("%3")));
}

void TestRemovalQuestion::shownTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "文本编辑器" << "文本编辑器";
    QTest::newRow("separators become one space")
        << "文本\u2029\u2029编辑器\u2028\n" << "文本 编辑器";
    QTest::newRow("bidi controls and zero widths dropped")
        << "\u202e网络\u200b管理器\u2066\u2069\ufeff" << "网络管理器";
    QTest::newRow("no-break spaces break") << "a\u00a0\u00a0\u00a0b\u202fc" << "a b c";
    QTest::newRow("arg markers kept") << "%1%2" << "%1%2";
    QTest::newRow("exactly the length") << QString(RemovalQuestion::kTitleShownLength, QChar(0x957f))
                                        << QString(RemovalQuestion::kTitleShownLength, QChar(0x957f));
    QTest::newRow("one more is cut")
        << QString(RemovalQuestion::kTitleShownLength + 1, QChar(0x957f))
        << QString(RemovalQuestion::kTitleShownLength - 1, QChar(0x957f)) + QStringLiteral("…");
    QTest::newRow("cut after a space")
        << QString(RemovalQuestion::kTitleShownLength - 2, QChar(0x957f)) + QStringLiteral("\u00a0尾巴尾巴")
        << QString(RemovalQuestion::kTitleShownLength - 2, QChar(0x957f)) + QStringLiteral("…");
    QTest::newRow("two marks a character") << "e\u0301\u0302\u0303\u0304x" << "e\u0301\u0302x";
    QTest::newRow("a lone mark dropped") << "\u0301x" << "x";
    QTest::newRow("nothing left") << "\u202e\u2029 \u00a0" << "";
    QTest::newRow("astral kept, astral format dropped") << "\U0001F600\U000E0041" << "\U0001F600";
    QTest::newRow("blank letters dropped") << "\u3164\u115f文本\u1160\uffa0\u2800编辑器\ufffc" << "文本编辑器";
    QTest::newRow("marks that draw nothing dropped")
        << "e\u034f\ufe0f\u180b\u17b4\U000E0100\U0001BCA0x" << "ex";
    QTest::newRow("unknown to Qt shown as a mark, once a run")
        << "a\u0898\U0001E08F\uffffb\ue000\U000F0000 \ue000" << "a\ufffdb\ufffd \ufffd";
    QTest::newRow("marks unknown to Qt pass no cap")
        << "a\u0301\u0301\u1ac1\u0301\u0301\u0301\u1ac1" << "a\u0301\u0301\ufffd\u0301\u0301\ufffd";
    QTest::newRow("nothing but blanks") << "\u3164\u2800 \u115f" << "";
}

// The shared rule every question shows a title by.
void TestRemovalQuestion::shownTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QCOMPARE(RemovalQuestion::shownTitle(title), shown);
}

// The question with the packages that go along, as the user sees it: a
// few, and a hundred and forty in a list that scrolls.
void TestRemovalQuestion::screenshot_data()
{
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QString>("answer");
    QTest::newRow("three") << "zz-base" << "removal-question" << "button1";
    QTest::newRow("a hundred and forty") << "zz-runtime" << "removal-question-long" << "button1";
    QTest::newRow("not installed, its configuration files left")
        << "zz-leftconf" << "removal-not-installed" << "button0";
}

void TestRemovalQuestion::screenshot()
{
    QFETCH(QString, pkg);
    QFETCH(QString, shot);
    QFETCH(QString, answer);
    ZZ_SKIP_UNLESS_X11();
    WidgetShots::applyAppStyle();
    SwMyAppUpdate row(nullptr);
    row.setAppInfo(appRecord(0, pkg, QStringLiteral("基础库")), 0);
    DialogAnswerer dialogs;
    dialogs.answers << answer;
    if (answer == QLatin1String("button0"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("removal of \"" + pkg + "\" not offered"));
    QString saved;
    dialogs.whileOpen = [&saved, shot] {
        QWidget *dialog = QApplication::activeModalWidget();
        // Every name is in the question, and the dialog stays on a small screen.
        QVERIFY(dialog->height() < 600);
        saved = WidgetShots::save(dialog, shot);
    };
    row.findChild<QPushButton *>("ignore_pushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), kWait);
    qInfo().noquote() << "saved" << saved;
}

ZZ_WIDGETS_TEST_MAIN(TestRemovalQuestion)
#include "TestRemovalQuestion.moc"
