// The settings menu and its three dialogs against the sample store server:
// entries, settings pages and check boxes, the version check and the updater
// start, the feedback checks, picture limits and requests (the picture read
// once, when chosen, whatever becomes of its path, and decoded on the
// picture worker), the about link.
#include "client/server/userconfig.h"
#include "client/shell/aboutform.h"
#include "client/base/clientglobals.h"
#include "client/shell/feedbackform.h"
#include "client/shell/menusettingform.h"
#include "client/shell/popsetteingmenu.h"
#include "client/shell/storeversion.h"
#include "client/widgets/swurllabel.h"
#include "tests/shell/dialogwatcher.h"
#include "tests/support/pictureprobe/pictureprobe.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Clicks through the settings menu and its dialogs against a local SampleServer, whose request log
// shows what was really sent. initTestCase() builds the state the tests share: a temporary root
// with a dpkg status file, the server's configuration, one menu and a recorder that stands in for
// the desktop's URL handlers. Tests run in slot order on the same dialogs, so a test that changes
// the environment, the configuration or the server's answers has to put them back. Replies and
// decoded pictures arrive through the event loop and are awaited with the QTRY macros;
// DialogWatcher collects the message boxes.
const char kFeedbackPath[] = "/VAM_DudoDavuDevozu/software/feedback/add";
const char kVersionLogPath[] = "/VAM_DudoDavuDevozu/software/versionLog/getVersionLog";

// Keeps the order of the log, so sent[0] is the older request. The log grows until clearLog(), so
// callers clear it first or compare with an earlier count.
QJsonArray requestsTo(const SampleServer &server, const QString &path)
{
    QJsonArray found;
    for (const QJsonValue &entry : server.requestLog()) {
        if (entry.toObject().value("path").toString() == path)
            found.append(entry);
    }
    return found;
}

QString contentType(const QJsonValue &request)
{
    // HTTP header names ignore case, so the headers are walked and compared instead of looked up
    // by one spelling. A request without the header gives an empty string.
    const QJsonObject headers = request.toObject().value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare("Content-Type", Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

QByteArray body(const QJsonValue &request)
{
    // The log is JSON and carries bodies as Base64; decoding gives back the exact bytes, which the
    // picture comparisons depend on.
    return QByteArray::fromBase64(request.toObject().value("body").toString().toLatin1());
}

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions extra = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closing flushes the buffered bytes and, for the scripts written below, ends the write access
    // that would keep Linux from executing them. The extra permissions are added to those the file
    // already has.
    file.close();
    return !extra || file.setPermissions(file.permissions() | extra);
}

// A PNG of one colour, padded after its end to `size` bytes when asked for
// (readers stop at the end).
QByteArray png(int size = 0, const QSize &side = QSize(16, 16))
{
    QImage image(side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Padding only lengthens: with size 0, or one below the encoded length, the plain PNG is
    // returned. png(512000) is therefore exactly 512000 bytes long and still decodes.
    if (size > bytes.size())
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// A grey picture whose header declares width x height; `pixels` bytes follow.
QByteArray pgm(int width, int height, int pixels)
{
    // With a maximum value of 255 each pixel takes one byte, so the picture is complete when
    // `pixels` equals width x height, and cut short when it is less.
    return QStringLiteral("P5\n%1 %2\n255\n").arg(width).arg(height).toLatin1() + QByteArray(pixels, 'g');
}

// Puts a link to `target` or a FIFO at `path`, in place of what was there.
bool replaceWith(const QString &kind, const QString &path, const QString &target)
{
    // Both calls below fail when the path exists, so it is cleared first. Removing a link deletes
    // the link and not its target; a path with nothing there is fine, which is why the result is
    // not looked at.
    QFile::remove(path);
    if (kind == QLatin1String("link"))
        return QFile::link(target, path);
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // code that opens the path carelessly would hang the test.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

// Records the URLs the desktop would be asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the name "open" given to setUrlHandler(), so it must stay an
    // invokable slot that takes one QUrl.
    void open(const QUrl &url) { urls << url; }
};

class TestSettingsDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuEntries();
    void settingsPages();
    void checkBoxesWriteAtOnce();
    void versionAnswers();
    void updaterStart();
    void feedbackTypes();
    void feedbackChecks_data();
    void feedbackChecks();
    void feedbackPictureLimit();
    void feedbackPictureRefused_data();
    void feedbackPictureRefused();
    void feedbackPictureSwapped_data();
    void feedbackPictureSwapped();
    void feedbackPictureDecodedOnTheWorker();
    void feedbackRequests();
    void aboutLink();
    void aboutLinkWithoutBrowser();

private:
    template <typename T>
    T *child(QWidget *parent, const char *name)
    {
        // Gives null when no child has both this name and this type. The tests use the result
        // unchecked, so renaming a widget in a form breaks them here.
        return parent->findChild<T *>(QString::fromLatin1(name));
    }
    void fillFeedback(const QString &title, const QString &description, const QString &contact);

    // Members are destroyed from the bottom up, so the owner window goes before the server and the
    // temporary root it was used with.
    std::unique_ptr<TestEnv::TempRoot> root;
    SampleServer server;
    QWidget owner;
    PopSetteingMenu *menu = nullptr;
    UrlRecorder recorder;
};

void TestSettingsDialogs::initTestCase()
{
    root.reset(new TestEnv::TempRoot);
    QVERIFY(root->isValid());
    QVERIFY(server.start());
    // The configuration goes into the root's application directory, so the root must exist first,
    // and the server must be running for its address to be known.
    QVERIFY(server.writeServerConfig(root->appDir()));
    // The Version field is the source of the 1.0.0-1 expected on the version page, in the about
    // dialog and in the query of the version check; change them together.
    QVERIFY(root->writeFile("/var/lib/dpkg/status",
                            "Package: zeb-zuzuzozo\nStatus: install ok installed\n"
                            "Priority: optional\nSection: utils\nInstalled-Size: 10\n"
                            "Maintainer: t <t@example.invalid>\nArchitecture: all\n"
                            "Version: 1.0.0-1\nDescription: store\n\n"));
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    // Catching file: addresses as well lets aboutLink() prove that none is handed on; without this
    // handler one would slip past the recorder.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    menu = new PopSetteingMenu(&owner);
    StoreVersion::instance()->load();
    // Later tests compare version texts without waiting, so the set-up does not end before the
    // version is ready.
    QTRY_VERIFY_WITH_TIMEOUT(StoreVersion::instance()->isReady(), 60000);
}

void TestSettingsDialogs::cleanupTestCase()
{
    // The handlers are process-wide and point at the recorder, a member of this object, so they
    // are taken out before it is destroyed.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

void TestSettingsDialogs::menuEntries()
{
    owner.show();
    menu->show();
    QStringList entries;
    QLayout *layout = menu->findChild<QWidget *>()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Layout items such as spacers have no widget; the cast then gives null and the item is
        // skipped. isVisibleTo() asks about the button itself, whether or not the menu is on the
        // screen.
        auto *button = qobject_cast<QPushButton *>(layout->itemAt(i)->widget());
        if (button && button->isVisibleTo(menu))
            entries << button->text();
    }
    QCOMPARE(entries, (QStringList{"设置", "反馈", "关于"}));
    const QList<QPushButton *> all = menu->findChildren<QPushButton *>();
    QCOMPARE(all.size(), 4); // the hidden help entry exists but never shows
    for (auto [text, dialog] : {std::pair<QString, QWidget *>{"设置", menu->settingsDialog()},
                                {"反馈", menu->feedbackDialog()},
                                {"关于", menu->aboutDialog()}}) {
        // A click on an entry closes the menu, as checked below, so it is shown again for each of
        // the three rounds.
        menu->show();
        for (QPushButton *button : all) {
            if (button->text() == text)
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QVERIFY(dialog->isVisible());
        QVERIFY(!menu->isVisible());
        // The dialog hangs on the owner window and not on the menu, which has just hidden itself.
        QCOMPARE(dialog->parentWidget(), &owner);
        dialog->hide();
    }
}

void TestSettingsDialogs::settingsPages()
{
    MenuSettingForm *dialog = menu->settingsDialog();
    auto *usual = child<QPushButton>(dialog, "set_left_usual_pushButton");
    auto *version = child<QPushButton>(dialog, "set_left_version_pushButton");
    auto *stack = child<QStackedWidget>(dialog, "stackedWidget");
    QCOMPARE(usual->styleSheet(), g_settingsTabSelectedStyle);
    QCOMPARE(version->styleSheet(), g_settingsTabStyle);
    QTest::mouseClick(version, Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 1);
    QCOMPARE(version->styleSheet(), g_settingsTabSelectedStyle);
    // A second click on the page already chosen must not switch it back or move on.
    QTest::mouseClick(version, Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 1);
    QCOMPARE(child<QLabel>(dialog, "version_number_label")->text(), QStringLiteral("1.0.0-1"));
    QTest::mouseClick(usual, Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(usual->styleSheet(), g_settingsTabSelectedStyle);
    QCOMPARE(version->styleSheet(), g_settingsTabStyle);
}

void TestSettingsDialogs::checkBoxesWriteAtOnce()
{
    MenuSettingForm *dialog = menu->settingsDialog();
    dialog->show();
    auto *remind = child<QCheckBox>(dialog, "set_update_ramender_checkbox");
    auto *shortcut = child<QCheckBox>(dialog, "set_genShortcut_checkbox");
    // Both boxes start checked because the temporary root holds no earlier choice. The clicks at
    // the end restore this state for whatever runs next.
    QVERIFY(remind->isChecked() && shortcut->isChecked());
    QTest::mouseClick(remind, Qt::LeftButton);
    // The value is read through a new QSettings object while the dialog is still open, so the
    // click itself must have stored it; no closing or confirming step is involved.
    QCOMPARE(QSettings(g_userSettingFile, QSettings::IniFormat).value("conf/updateRemindChecked").toBool(),
             false);
    // The spy is set up after the first box was clicked, so it counts the shortcut box alone. Its
    // count is compared before the restoring clicks below, which would raise it.
    QSignalSpy shortcutChanged(&globalUserConfig(), &UserConfig::genShortcutChanged);
    QTest::mouseClick(shortcut, Qt::LeftButton);
    QCOMPARE(QSettings(g_userSettingFile, QSettings::IniFormat).value("conf/genShortCutChecked").toBool(),
             false);
    QCOMPARE(shortcutChanged.size(), 1);
    QTest::mouseClick(remind, Qt::LeftButton);
    QTest::mouseClick(shortcut, Qt::LeftButton);
    QVERIFY(globalUserConfig().updateRemindChecked() && globalUserConfig().genShortCutChecked());
    dialog->hide();
}

// 200 shows the log and "更新", 201 the one line, 200 again the log again;
// the request carries the version dpkg reports in the temporary root.
void TestSettingsDialogs::versionAnswers()
{
    MenuSettingForm *dialog = menu->settingsDialog();
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog, "set_left_version_pushButton"), Qt::LeftButton);
    auto *update = child<QPushButton>(dialog, "update_pushButton");
    auto *doUpdate = child<QPushButton>(dialog, "doUpdate_pushButton");
    auto *logTitle = child<QLabel>(dialog, "verLog_label");
    auto *area = child<QWidget>(dialog, "update_widget");
    // isHidden() tells whether the widget itself was hidden, whatever page or window is showing,
    // so it holds even where isVisible() would be false for another reason.
    QVERIFY(area->isHidden() && doUpdate->isHidden());
    server.clearLog();
    // The middle answer proves that the log and the update button go away again, the last one that
    // they come back after the one-line answer.
    const struct { bool newer; } answers[] = {{true}, {false}, {true}};
    for (const auto &answer : answers) {
        // Without a fault the sample server gives its normal answer, which has a newer version;
        // the fault body replaces it with code 201. The last round clears the fault, so none is
        // left for the next test.
        if (answer.newer)
            server.clearFaults();
        else
            QVERIFY(server.setFaultBody(kVersionLogPath, "{\"code\":201,\"result\":null}"));
        // The log is not cleared between rounds, so each click is measured against the count
        // before it: 0 to 1, then 1 to 2, then 2 to 3.
        const int before = requestsTo(server, kVersionLogPath).size();
        QTest::mouseClick(update, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(server, kVersionLogPath).size() == before + 1, 60000);
        // The request reaching the server does not mean the reply was handled. The button changes
        // in every round (shown, hidden, shown), so waiting for it marks the reply's arrival and
        // the checks below need no wait of their own.
        QTRY_COMPARE_WITH_TIMEOUT(doUpdate->isVisibleTo(dialog), answer.newer, 60000);
        QVERIFY(area->isVisibleTo(dialog));
        QCOMPARE(logTitle->text(), answer.newer ? QStringLiteral("更新记录：")
                                                : QStringLiteral("当前版本为最新版本"));
        QCOMPARE(child<QLabel>(dialog, "found_new_version_label")->isVisibleTo(dialog), answer.newer);
        if (answer.newer)
            QVERIFY(child<QPlainTextEdit>(dialog, "version_record_label")->toPlainText().contains("新增驱动专区"));
    }
    for (const QJsonValue &request : requestsTo(server, kVersionLogPath))
        QCOMPARE(request.toObject().value("query").toString(), QStringLiteral("version=1.0.0-1"));
    // Closing also resets the dialog: the answer is hidden and the first page is in front the next
    // time it opens.
    QTest::mouseClick(child<QPushButton>(dialog, "set_close_pushButton"), Qt::LeftButton);
    QVERIFY(area->isHidden() && doUpdate->isHidden());
    QCOMPARE(child<QStackedWidget>(dialog, "stackedWidget")->currentIndex(), 0);
}

// "更新" starts <application directory>/pril-zuzuzozo-updater with the pid as
// its only argument, also when the directory has a blank; a program of that
// name on PATH never runs; a failed start leaves the button enabled.
void TestSettingsDialogs::updaterStart()
{
    const QString appDir = root->root() + "/app dir";
    const QString decoyDir = root->root() + "/decoy";
    QVERIFY(QDir().mkpath(appDir) && QDir().mkpath(decoyDir));
    const QString argsFile = root->root() + "/updater-args";
    const QString decoyMark = root->root() + "/decoy-ran";
    QVERIFY(writeFile(decoyDir + "/pril-zuzuzozo-updater",
                      QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(decoyMark).toUtf8(),
                      QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    // The decoy directory comes first in PATH, so a start by bare program name would find the
    // decoy and leave its mark.
    qputenv("PATH", decoyDir.toUtf8() + ":" + oldPath);
    // The dialog was built by earlier tests, so this takes effect only because the directory is
    // looked up when the button is clicked.
    qputenv("ZUZUZOZO_APP_DIR", appDir.toUtf8());
    MenuSettingForm *dialog = menu->settingsDialog();
    auto *doUpdate = child<QPushButton>(dialog, "doUpdate_pushButton");
    // A disabled button ignores clicks, so the state left by earlier tests is overridden.
    doUpdate->setEnabled(true);
    QTest::mouseClick(doUpdate, Qt::LeftButton); // no updater in the directory yet
    QVERIFY(doUpdate->isEnabled());
    // The script prints each argument followed by a bar, so a lone pid 1234 gives "1234|" and a
    // second argument would show as another field. It writes to a temporary name and renames it,
    // so once the file exists its content is complete.
    QVERIFY(writeFile(appDir + "/pril-zuzuzozo-updater",
                      QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1.tmp'; mv '%1.tmp' '%1'\n")
                          .arg(argsFile).toUtf8(),
                      QFile::ExeOwner));
    QTest::mouseClick(doUpdate, Qt::LeftButton);
    QVERIFY(!doUpdate->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 60000);
    QFile args(argsFile);
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + "|");
    QVERIFY(!QFile::exists(decoyMark));
    // The environment belongs to the whole process; later tests need the old PATH and the root's
    // own application directory.
    qputenv("PATH", oldPath);
    qputenv("ZUZUZOZO_APP_DIR", root->appDir().toUtf8());
}

void TestSettingsDialogs::feedbackTypes()
{
    FeedbackForm *dialog = menu->feedbackDialog();
    const char *names[] = {"advise_pushButton", "functionBug_pushButton", "softBug_pushButton",
                           "OtherQuestion_pushButton"};
    // Collects the four style sheets in type order, 0 to 3, so one comparison shows both that the
    // chosen button is marked and that the others are not.
    auto styles = [&] {
        QStringList s;
        for (const char *name : names)
            s << child<QPushButton>(dialog, name)->styleSheet();
        return s;
    };
    const QString on = g_feedbackTypeSelectedStyle, off = g_feedbackTypeStyle;
    QCOMPARE(dialog->type(), 0);
    QCOMPARE(styles(), (QStringList{on, off, off, off}));
    QTest::mouseClick(child<QPushButton>(dialog, "softBug_pushButton"), Qt::LeftButton);
    QCOMPARE(dialog->type(), 2);
    QCOMPARE(styles(), (QStringList{off, off, on, off}));
    // 7 is outside the four types 0 to 3; the call is ignored and type 2 stays marked.
    dialog->selectType(7);
    QCOMPARE(styles(), (QStringList{off, off, on, off}));
    dialog->resetForm();
    QCOMPARE(dialog->type(), 0);
}

void TestSettingsDialogs::fillFeedback(const QString &title, const QString &description,
                                       const QString &contact)
{
    // Replaces the three texts and leaves the type and the chosen picture alone, so it may be
    // called before or after choosePicture().
    FeedbackForm *dialog = menu->feedbackDialog();
    child<QLineEdit>(dialog, "title_lineEdit")->setText(title);
    child<QTextEdit>(dialog, "detailDes_textEdit")->setPlainText(description);
    child<QLineEdit>(dialog, "contact_lineEdit")->setText(contact);
}

void TestSettingsDialogs::feedbackChecks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    // When both fields are empty only one message appears, and it is about the title.
    QTest::newRow("both empty: title first") << "" << "" << "反馈的标题不能为空";
    QTest::newRow("blank title") << "   " << "详细" << "反馈的标题不能为空";
    QTest::newRow("blank description") << "标题" << " \n " << "反馈的详细描述不能为空";
}

void TestSettingsDialogs::feedbackChecks()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    FeedbackForm *dialog = menu->feedbackDialog();
    dialog->show();
    fillFeedback(title, description, QString());
    DialogWatcher watcher;
    // The box lies over the open form but covers none of its labels and
    // buttons.
    QStringList covered;
    watcher.onBox = [&](QWidget *box) {
        // The area is taken from the "panel" child, not from the box widget as a whole. Both
        // rectangles are in global coordinates because the box and the form are separate windows.
        const QWidget *panel = box->findChild<QWidget *>(QStringLiteral("panel"));
        const QRect boxRect(panel->mapToGlobal(QPoint(0, 0)), panel->size());
        for (const QWidget *w : dialog->findChildren<QWidget *>()) {
            const auto *label = qobject_cast<const QLabel *>(w);
            const auto *button = qobject_cast<const QPushButton *>(w);
            const QString text = label ? label->text() : button ? button->text() : QString();
            if (w->isVisible() && !text.isEmpty()
                && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).intersects(boxRect))
                covered << text;
        }
    };
    server.clearLog();
    QTest::mouseClick(child<QPushButton>(dialog, "submit_pushButton"), Qt::LeftButton);
    QCOMPARE(watcher.seen.size(), 1);
    QFETCH(QString, message);
    QVERIFY(watcher.sawText(message));
    QCOMPARE(covered, QStringList());
    // The absence of a request cannot be waited for, so one sent by mistake gets 200 ms to reach
    // the log before it is checked.
    QTest::qWait(200);
    QVERIFY(requestsTo(server, kFeedbackPath).isEmpty());
    dialog->hide();
}

// 512000 bytes are taken, 512001 refused; the refusal shows the hint again
// rather than the path of an earlier picture that will not be sent.
void TestSettingsDialogs::feedbackPictureLimit()
{
    FeedbackForm *dialog = menu->feedbackDialog();
    dialog->resetForm();
    auto *tips = child<QLabel>(dialog, "fileInfoTips_label");
    const QString hint = tips->text();
    const QString fits = root->root() + "/fits.png", big = root->root() + "/big.png";
    // The limit is 500 x 1024 = 512000 bytes. Both files hold the same valid picture and differ by
    // one padding byte, so size alone decides.
    QVERIFY(writeFile(fits, png(512000)) && writeFile(big, png(512001)));
    DialogWatcher watcher;
    dialog->choosePicture(fits);
    // The choice counts only after the worker has decoded the picture, hence the wait. The
    // oversized file further down is refused inside choosePicture() and needs none.
    QTRY_COMPARE(dialog->attachmentPath(), fits);
    QCOMPARE(tips->text(), fits);
    dialog->choosePicture(QString()); // a cancelled file dialog keeps the choice
    QCOMPARE(dialog->attachmentPath(), fits);
    QVERIFY(watcher.seen.isEmpty());
    dialog->choosePicture(big);
    QVERIFY(watcher.sawText("选择的文件不能超过500k"));
    QVERIFY(dialog->attachmentPath().isEmpty());
    QCOMPARE(tips->text(), hint);
}

void TestSettingsDialogs::feedbackPictureRefused_data()
{
    QTest::addColumn<QString>("kind"); // "file" of `bytes`, "link" to such a file, "fifo", "dir"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    const QString unreadable = QStringLiteral("选择的文件无法读取");
    const QString noPicture = QStringLiteral("选择的文件不是可用的图片");
    QTest::newRow("not a picture") << "file" << QByteArray(100, 'q') << noPicture;
    // The first 60 bytes hold the signature and the whole image header, 8 + 25 = 33 bytes, so the
    // size can be read, but the end of the picture is missing.
    QTest::newRow("cut short") << "file" << png().left(60) << noPicture;
    // The header promises 20000 x 20000 = 400,000,000 pixels while 1000 bytes follow.
    QTest::newRow("declares 20000x20000") << "file" << pgm(20000, 20000, 1000) << noPicture;
    // This one carries each of its 8193 x 1 pixels, so nothing but the length of its side can be
    // the reason for refusing it.
    QTest::newRow("side over 8192") << "file" << pgm(8193, 1, 8193) << noPicture;
    QTest::newRow("link to a picture") << "link" << png() << unreadable;
    QTest::newRow("fifo") << "fifo" << QByteArray() << unreadable;
    QTest::newRow("directory") << "dir" << QByteArray() << unreadable;
}

// Only a regular file that decodes as a picture of bounded size is taken;
// a FIFO is refused at once rather than waited on. Whether a file decodes
// is known only once the picture worker has tried, after the event loop ran.
void TestSettingsDialogs::feedbackPictureRefused()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    FeedbackForm *dialog = menu->feedbackDialog();
    dialog->resetForm();
    const QString hint = child<QLabel>(dialog, "fileInfoTips_label")->text();
    // The row's name makes the path unique, so a FIFO or directory from one row is not in the way
    // of the next. Row names must therefore contain no slash.
    const QString path = root->root() + "/chosen-" + QTest::currentDataTag();
    const QString target = root->root() + "/target.png";
    QVERIFY(writeFile(target, bytes));
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(path, bytes));
    else if (kind == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(replaceWith(kind, path, target));
    DialogWatcher watcher;
    dialog->choosePicture(path);
    // A file that does not decode can be refused only by the worker's result, which needs the
    // event loop; a box already present here would mean the decoding ran inside choosePicture().
    // The other refusals may come at once.
    if (said == QStringLiteral("选择的文件不是可用的图片"))
        QVERIFY(watcher.seen.isEmpty());
    QTRY_COMPARE(watcher.seen.size(), 1);
    QVERIFY(watcher.sawText(said));
    QVERIFY(dialog->attachmentPath().isEmpty());
    QCOMPARE(child<QLabel>(dialog, "fileInfoTips_label")->text(), hint);
}

void TestSettingsDialogs::feedbackPictureSwapped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a private file") << "link";
    QTest::newRow("fifo") << "fifo";
}

// The picture is read when it is chosen: swapped afterwards for a link to
// another file or for a FIFO, what goes out is still the chosen picture,
// under its base name only, and the send never waits on the path.
void TestSettingsDialogs::feedbackPictureSwapped()
{
    QFETCH(QString, kind);
    FeedbackForm *dialog = menu->feedbackDialog();
    dialog->resetForm();
    const QString picture = root->root() + "/swapped.png";
    const QString secret = root->root() + "/private.txt";
    const QByteArray pictureBytes = png();
    QVERIFY(writeFile(picture, pictureBytes));
    // 2 MiB of one letter is easy to recognise: a run of 1024 of them in the upload would show
    // that the link had been followed.
    QVERIFY(writeFile(secret, QByteArray(2 * 1024 * 1024, 's')));
    DialogWatcher watcher;
    server.clearLog();
    fillFeedback("标题", "描述", QString());
    dialog->choosePicture(picture);
    QVERIFY(watcher.seen.isEmpty());
    // The swap follows the choice with no turn of the event loop between, so the worker's result
    // has not been delivered yet. The bytes must already have been read by then for the upload to
    // match.
    QVERIFY(replaceWith(kind, picture, secret));

    QTest::mouseClick(child<QPushButton>(dialog, "submit_pushButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.sawText("意见反馈成功"), 60000);
    const QJsonArray sent = requestsTo(server, kFeedbackPath);
    QCOMPARE(sent.size(), 1);
    const QByteArray upload = body(sent[0]);
    // Matching from the file name through the blank line to the closing line break pins the whole
    // part: nothing is added before, inside or after the picture's bytes.
    QVERIFY(upload.contains("name=\"file\"; filename=\"swapped.png\"\r\n\r\n" + pictureBytes + "\r\n"));
    QVERIFY(!upload.contains(root->root().toUtf8()));
    QVERIFY(!upload.contains(QByteArray(1024, 's')));
    QFile::remove(picture);
}

// A picture at the budget (4096 x 4096), held on the picture worker as long
// as the test likes: the form has taken nothing yet and goes on answering;
// a submit meanwhile goes out with the picture once it is decoded, and the
// window's thread never decoded it.
void TestSettingsDialogs::feedbackPictureDecodedOnTheWorker()
{
    const QSize side(4096, 4096);
    FeedbackForm *dialog = menu->feedbackDialog();
    dialog->resetForm();
    dialog->show();
    const QString picture = root->root() + "/large.png";
    const QByteArray pictureBytes = png(0, side);
    // 4096 x 4096 is over 16 million pixels, yet a single colour compresses well enough to stay
    // within the byte limit. This confirms it, so the picture is not refused for its file size.
    QVERIFY(pictureBytes.size() <= FeedbackForm::MaxPictureBytes);
    QVERIFY(writeFile(picture, pictureBytes));
    DialogWatcher watcher;
    server.clearLog();
    PictureProbe::reset();
    PictureProbe::holdDecodes(true);
    // A failed check returns from the test at once; the guard then still releases the worker,
    // which would otherwise stay held and stall the tests that follow.
    auto release = qScopeGuard([] { PictureProbe::holdDecodes(false); });

    dialog->choosePicture(picture);
    QVERIFY(dialog->attachmentPath().isEmpty());
    // The count reaches 1 while the decode is held, so from here on the worker is known to be busy
    // with this picture.
    QTRY_COMPARE(PictureProbe::decodesOf(side), 1);
    auto *title = child<QLineEdit>(dialog, "title_lineEdit");
    QTest::keyClicks(title, "Title");
    QCOMPARE(title->text(), QStringLiteral("Title"));
    child<QTextEdit>(dialog, "detailDes_textEdit")->setPlainText("描述");
    QTest::mouseClick(child<QPushButton>(dialog, "submit_pushButton"), Qt::LeftButton);
    // Lets a submit that did not wait for the picture show itself, as a message box, before the
    // two checks below.
    QCoreApplication::processEvents();
    QVERIFY(dialog->attachmentPath().isEmpty());
    QVERIFY(watcher.seen.isEmpty());

    PictureProbe::holdDecodes(false);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.sawText("意见反馈成功"), 60000);
    const QJsonArray sent = requestsTo(server, kFeedbackPath);
    QCOMPARE(sent.size(), 1);
    QVERIFY(body(sent[0]).contains("filename=\"large.png\"\r\n\r\n" + pictureBytes + "\r\n"));
    // The probe counts by picture size, and no other test here uses 4096 x 4096, so the count
    // belongs to this picture.
    QCOMPARE(PictureProbe::guiThreadDecodesOf(side), 0);
}

// With a picture the server gets a multipart upload, without one a form;
// 200 closes and empties the dialog, 500 keeps what was entered.
void TestSettingsDialogs::feedbackRequests()
{
    FeedbackForm *dialog = menu->feedbackDialog();
    dialog->resetForm();
    dialog->show();
    const QString picture = root->root() + "/shot.png";
    QVERIFY(writeFile(picture, png()));
    DialogWatcher watcher;
    server.clearLog();
    // The blanks around each text must be gone from the request: the trimmed title has to appear
    // in the body and the title with its blanks must not.
    fillFeedback("  标题一 ", " 描述一 ", " 13800000000 ");
    dialog->choosePicture(picture);
    // The success box stands alone: the form has gone before it shows.
    QList<bool> formUnderBox;
    watcher.onBox = [&](QWidget *) { formUnderBox << dialog->isVisible(); };
    QTest::mouseClick(child<QPushButton>(dialog, "submit_pushButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.sawText("意见反馈成功"), 60000);
    // One entry means one box was shown, and false means the form was already hidden at that
    // moment.
    QCOMPARE(formUnderBox, QList<bool>{false});
    watcher.onBox = nullptr;
    QJsonArray sent = requestsTo(server, kFeedbackPath);
    QCOMPARE(sent.size(), 1);
    QVERIFY(contentType(sent[0]).startsWith("multipart/form-data"));
    QVERIFY(body(sent[0]).contains(QStringLiteral("标题一").toUtf8()));
    QVERIFY(!body(sent[0]).contains(QStringLiteral("  标题一 ").toUtf8()));
    QTRY_VERIFY(!dialog->isVisible());
    QVERIFY(child<QLineEdit>(dialog, "title_lineEdit")->text().isEmpty());
    QVERIFY(dialog->attachmentPath().isEmpty());

    // The 500 is the code inside the JSON answer. The fault stays in force until clearFaults() at
    // the end, without which later feedback would fail too.
    QVERIFY(server.setFaultBody(kFeedbackPath, "{\"code\":500,\"message\":\"busy\"}"));
    dialog->show();
    fillFeedback("标题二", "描述二", QString());
    QTest::mouseClick(child<QPushButton>(dialog, "submit_pushButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.sawText("意见反馈失败，请重试"), 60000);
    // The log still holds the upload from the first half, so the count is 2 and the new request is
    // sent[1].
    sent = requestsTo(server, kFeedbackPath);
    QCOMPARE(sent.size(), 2);
    QVERIFY(contentType(sent[1]).startsWith("application/x-www-form-urlencoded"));
    // An empty contact is still sent as a field. The order of the fields is left open, so the
    // empty value may be followed by another field or end the body.
    QVERIFY(body(sent[1]).contains("contact=&") || body(sent[1]).endsWith("contact="));
    QVERIFY(dialog->isVisible());
    QCOMPARE(child<QLineEdit>(dialog, "title_lineEdit")->text(), QStringLiteral("标题二"));
    server.clearFaults();
    dialog->hide();
}

// The link opens exactly the agreement address, on a left release only;
// an address of another scheme is never handed to the desktop.
void TestSettingsDialogs::aboutLink()
{
    AboutForm *dialog = menu->aboutDialog();
    QCOMPARE(child<QLabel>(dialog, "version_label")->text(), QStringLiteral("1.0.0-1"));
    auto *link = child<swUrlLabel>(dialog, "label");
    dialog->show();
    recorder.urls.clear();
    QTest::mouseClick(link, Qt::RightButton);
    QVERIFY(recorder.urls.isEmpty());
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(recorder.urls.size(), 1);
    QCOMPARE(recorder.urls.first().toString(),
             server.baseUrl() + "/VAM_DudoDavuDevozu/userAgreement.html");

    QSettings config(root->appDir() + "/ServerConfig.ini", QSettings::IniFormat);
    const QString base = config.value("ServerConfig1/baseUrl").toString();
    config.setValue("ServerConfig1/baseUrl", "file:///etc");
    // Writes the changed address to the file before the new form is built and clicked.
    config.sync();
    AboutForm local(&owner);
    recorder.urls.clear();
    // Makes sure no failure dialog exists yet, so the one found later comes from this click.
    QVERIFY(!local.findChild<QDialog *>("agreementFailure_dialog"));
    QTest::mouseClick(child<swUrlLabel>(&local, "label"), Qt::LeftButton);
    QVERIFY(recorder.urls.isEmpty());
    // The address goes back before the wait below, since a wait that fails leaves the test and
    // would skip a later restore. The QSettings object writes it out at the latest when it is
    // destroyed.
    config.setValue("ServerConfig1/baseUrl", base);
    // The refusal is said.
    QTRY_VERIFY(local.findChild<QDialog *>("agreementFailure_dialog"));
    delete local.findChild<QDialog *>("agreementFailure_dialog");
}

// With no browser to hand the page to, the link says the page could not be
// opened.
void TestSettingsDialogs::aboutLinkWithoutBrowser()
{
    AboutForm *dialog = menu->aboutDialog();
    dialog->show();
    // Without the recorder Qt looks for a browser itself, through programs on PATH and the two
    // browser variables. An empty directory as PATH and unset variables leave it nothing to find.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    QTest::mouseClick(child<swUrlLabel>(dialog, "label"), Qt::LeftButton);
    // The search is over when the click returns, so the environment and the handlers are put back
    // before the first check that could leave the test early.
    qputenv("PATH", path);
    // A variable that was unset reads as empty and stays unset, instead of being created with an
    // empty value.
    if (!browser.isEmpty())
        qputenv("BROWSER", browser);
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    QDialog *failure = nullptr;
    QTRY_VERIFY((failure = dialog->findChild<QDialog *>("agreementFailure_dialog")));
    QTRY_VERIFY(failure->isVisible());
    QCOMPARE(failure->findChild<QLabel *>("message_label")->text(),
             QStringLiteral("无法打开《软件中心用户使用协议》，请确认已安装浏览器后再试。"));
    QVERIFY(!failure->findChild<QLabel *>("icon_label")->pixmap()->isNull());
    failure->findChild<QPushButton *>("button0")->click();
    // A dialog that was merely hidden would still be found as a child, so this requires that it is
    // really deleted after the button is pressed.
    QTRY_VERIFY(!dialog->findChild<QDialog *>("agreementFailure_dialog"));
    dialog->hide();
}

ZZ_TEST_MAIN(TestSettingsDialogs)
#include "TestSettingsDialogs.moc"
