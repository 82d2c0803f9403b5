// A start of the store while it is already open and cannot come to the front
// (another user's store, or one that does not answer): the program's message
// box says so, the warning stays on stderr, and the real program exits with 1
// once the box is answered. The texts are checked in process; pictures go to
// screenshots/secondstart for a person to judge.
#include "client/base/shellresources.h"
#include "client/base/singleapplication.h"
#include "client/shell/secondstart.h"
#include "client/widgets/cusqdialog.h"
#include "tests/support/screenofwindow.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

const uid_t kNobody = 65534;
const QString kOtherUserText = QStringLiteral("软件商店已由其他用户打开，<br/>请在其退出后再试。");
const QString kOpenText = QStringLiteral("软件商店已经打开。");

QString storeLock()
{
    return SingleApplication::lockFilePath(
        SingleApplication::genBlockServerName(QStringLiteral("pril-zuzuzozo"), QString()));
}

CusQDialog *shownBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<CusQDialog *>(w);
        if (box && box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed())
            return box;
    }
    return nullptr;
}

// The window a process shows, found through its _NET_WM_PID.
struct ProcessWindow
{
    QString id;
    QRect geometry;
};

ProcessWindow windowOf(qint64 pid)
{
    ProcessWindow found;
    QByteArray ids;
    if (TestEnv::run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)}, &ids)
        != 0)
        return found;
    const QString id = QString::fromLatin1(ids.split('\n').first().trimmed());
    QByteArray shell;
    if (id.isEmpty() || TestEnv::run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id}, &shell) != 0)
        return found;
    QMap<QString, int> values;
    for (const QString &line : QString::fromLatin1(shell).split(QLatin1Char('\n')))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    found.id = id;
    found.geometry = QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    return found;
}

QColor screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

class TestSecondStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void boxSaysWhoHoldsTheStore_data();
    void boxSaysWhoHoldsTheStore();
    void programTellsAndExits_data();
    void programTellsAndExits();

private:
    QProcess *startOtherUsersStore();

    std::unique_ptr<TestEnv::TempRoot> root;
    QTemporaryDir programs;
    QString screenshots;
};

void TestSecondStart::initTestCase()
{
    initShellResources();
    qApp->setFont(QFont(QStringLiteral("WenQuanYi Micro Hei")));
    screenshots = TestEnv::binaryDir() + QStringLiteral("/screenshots/secondstart");
    QVERIFY(QDir().mkpath(screenshots));
    root.reset(new TestEnv::TempRoot);
    QVERIFY(QDir().mkpath(root->path("/var/run/lock")));
    QVERIFY(QDir().mkpath(root->path("/run")));
    // The other user's store, without a runtime directory, makes its socket
    // directory in its temporary directory: the root's, not the machine's.
    QVERIFY(QDir().mkpath(root->path("/tmp")));
    QCOMPARE(::chmod(QFile::encodeName(root->path("/tmp")).constData(), 01777), 0);
    // The program reads the kernel's lock table through the root, as in the run.
    QVERIFY(QFile::link(QStringLiteral("/proc"), root->path("/proc")));
    QVERIFY(QFile::setPermissions(root->path("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Another user's store runs the instance probe under the program's name;
    // that user reaches the root's lock directory and the copy.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                    | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
    for (const QString &dir : {root->root(), root->path("/var"), root->path("/var/run"), programs.path()})
        QVERIFY(QFile::setPermissions(dir, open));
    QVERIFY(QFile::setPermissions(root->path("/var/run/lock"), open | QFile::WriteOther | QFile::WriteGroup));
    const QString copy = programs.path() + QStringLiteral("/pril-zuzuzozo");
    QVERIFY(QFile::copy(TestEnv::builtProgram(QStringLiteral("zzinstanceprobe")), copy));
    QVERIFY(QFile::setPermissions(copy, open));
    QVERIFY(!TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo")).isEmpty());
}

void TestSecondStart::boxSaysWhoHoldsTheStore_data()
{
    QTest::addColumn<qint64>("holder");
    QTest::addColumn<QString>("text");
    QTest::newRow("another user") << qint64(kNobody) << kOtherUserText;
    QTest::newRow("this user") << qint64(::getuid()) << kOpenText;
    QTest::newRow("holder unknown") << qint64(-1) << kOpenText;
}

void TestSecondStart::boxSaysWhoHoldsTheStore()
{
    QFETCH(qint64, holder);
    QString shown;
    bool saved = false;
    // Answers the box once it is on the screen, after taking its picture.
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, this, [&] {
        CusQDialog *box = shownBox();
        if (!box || !answer.isActive())
            return;
        answer.stop();
        shown = box->findChild<QLabel *>(QStringLiteral("message_label"))->text();
        saved = TestEnv::saveScreenOf(box, QStringLiteral("secondstart"),
                                      QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("确认"))
                button->click();
        }
    });
    answer.start();
    showAlreadyOpen(holder);
    QTEST(shown, "text");
    QVERIFY(saved);
}

void TestSecondStart::programTellsAndExits_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::newRow("another user's store") << true;
    QTest::newRow("this user's store, not answering") << false;
}

QProcess *TestSecondStart::startOtherUsersStore()
{
    const QString id = QString::number(kNobody);
    auto *store = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), root->path("/tmp"));
    store->setProcessEnvironment(env);
    store->start(QStringLiteral("setpriv"), {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                             programs.path() + QStringLiteral("/pril-zuzuzozo")});
    QByteArray out;
    while (!out.contains("READY\n") && store->waitForReadyRead(60000))
        out += store->readAllStandardOutput();
    return out.contains("READY\n") ? store : nullptr;
}

// The real program as the second start: its box, its warning, and its end
// with 1 only once the box is answered.
void TestSecondStart::programTellsAndExits()
{
    QFETCH(bool, otherUser);
    std::unique_ptr<QProcess> store;
    int heldHere = -1;
    auto release = qScopeGuard([&] {
        if (heldHere >= 0)
            ::close(heldHere);
        if (store) {
            store->closeWriteChannel();
            store->waitForFinished(60000);
        }
    });
    if (otherUser) {
        store.reset(startOtherUsersStore());
        QVERIFY(store);
    } else {
        heldHere = ::open(QFile::encodeName(storeLock()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        QVERIFY(heldHere >= 0);
        QCOMPARE(::flock(heldHere, LOCK_EX | LOCK_NB), 0);
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root->path("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root->path("/run"));
    program.setProcessEnvironment(env);
    program.start(TestEnv::builtProgram(QStringLiteral("pril-zuzuzozo")), QStringList());
    QVERIFY(program.waitForStarted(60000));
    ProcessWindow box;
    QTRY_VERIFY_WITH_TIMEOUT(!(box = windowOf(program.processId())).id.isEmpty(), 60000);
    // Below the title line the panel is white once the box is painted.
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(box.geometry.topLeft() + QPoint(20, 60)), QColor(Qt::white), 60000);
    const QString name = QStringLiteral("program-%1.png").arg(otherUser ? "other-user" : "same-user");
    QVERIFY(QGuiApplication::primaryScreen()
                ->grabWindow(0, box.geometry.x(), box.geometry.y(), box.geometry.width(), box.geometry.height())
                .save(screenshots + QLatin1Char('/') + name));
    QCOMPARE(program.state(), QProcess::Running);

    QCOMPARE(TestEnv::run(QStringLiteral("xdotool"), {"windowactivate", "--sync", box.id, "key", "Escape"}), 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.contains("varerevuva is running..."), err.constData());
    const QByteArray holder = "held by user " + QByteArray::number(otherUser ? kNobody : ::getuid());
    QVERIFY2(err.contains(holder), err.constData());
}

ZZ_QTEST_X11_MAIN(TestSecondStart, 1280, 800, true)
#include "TestSecondStart.moc"
