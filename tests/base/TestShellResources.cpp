// The embedded resources: every picture the windows, pages and style sheet
// name, the application style sheet and the translation catalogues.

#include "client/base/shellresources.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

namespace {

// Tests the resources built into the program by loading them through ":/" paths and comparing
// sizes, pixels, bytes, translations and rendered text with expected values. initTestCase calls
// initShellResources before the other slots run, and each slot ending in _data fills the rows that
// its namesake fetches one at a time. Some state is application-wide: the style sheet, which
// cleanup resets after every row, and the translators, which stay installed once translators has
// run. This list is shared too: recordMessage fills it while styleSheetParses has that handler
// installed. The last slot checks little itself and writes two PNG files to be looked at.
QStringList g_messages;

// Must stay a plain function, since qInstallMessageHandler takes a function pointer. While it is
// installed, Qt's messages end up in the list and are not printed.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}

// The darkest pixel of a grabbed widget: with text on a white panel that is
// the colour of the text's fully covered pixels.
QColor darkestPixel(const QImage &image)
{
    // White is the starting value, so an image without pixels gives white. Lightness runs from 0
    // to 255: #333333 has 51 and #888888 has 136, so the first would win over the second.
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < darkest.lightness())
                darkest = c;
        }
    return darkest;
}

QString screenshotDir()
{
    // The result of mkpath is not looked at here; a directory that could not be made shows up when
    // screenshots fails to save into it.
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/base");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. The names initTestCase and cleanup are special to it, as is the _data suffix, so
// renaming one of these slots changes when it runs or cuts a test off from its rows.
class TestShellResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void picture_data();
    void picture();
    void resourceFiles_data();
    void resourceFiles();
    void styleSheetIsPlainAscii();
    void styleSheetParses();
    void styledLabelColours_data();
    void styledLabelColours();
    void translators_data();
    void translators();
    void qtCatalogueAloneTranslatesBase();
    void screenshots();
};

void TestShellResources::initTestCase()
{
    initShellResources();
    initShellResources();  // a second call is harmless
}

// Runs after every data row, also after a failed one, so a sheet set by one row cannot colour the
// next.
void TestShellResources::cleanup()
{
    qApp->setStyleSheet(QString());
}

void TestShellResources::picture_data()
{
    // The values streamed into a row must follow the order of these columns, and the column names
    // must match the variables in QFETCH.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // Width and height in pixels, compared exactly. A picture redrawn at another size needs its
    // entry changed too.
    const struct { const char *name; int w, h; } pictures[] = {
        {"icon/24px.png", 24, 24}, {"icon/80px.png", 80, 80},
        {"left_up_logo-22px.png", 22, 22}, {"white_delta.png", 9, 12}, {"return.png", 12, 12},
        {"search_icon.png", 16, 16}, {"download_delete_icon.png", 10, 10},
        {"new_close.png", 12, 12}, {"new_max.png", 12, 12}, {"new_max_restore.png", 12, 12},
        {"new_min.png", 12, 12}, {"new_menu.png", 12, 12}, {"new_refresh.png", 12, 12},
        {"hot_recommend_icon.png", 18, 18}, {"hot_recommend_icon_sel.png", 18, 18},
        {"newos_necessary_icon.png", 18, 18}, {"newos_necessary_icon_sel.png", 18, 18},
        {"office_necessary_icon.png", 18, 18}, {"office_necessary_icon_sel.png", 18, 18},
        {"all_category_icon.png", 18, 18}, {"all_category_icon_sel.png", 18, 18},
        {"driver_icon.png", 18, 18}, {"driver_icon_sel.png", 18, 18},
        {"myapp_icon.png", 18, 18}, {"myapp_icon_sel.png", 18, 18},
        {"task_manager_icon.png", 18, 18},
        {"new_download_pause-icon.png", 8, 8}, {"new_download_continue-icon.png", 8, 8},
        {"new_download_delete-icon.png", 9, 9},
        {"shixing_start.png", 10, 10}, {"ban_shixin_xing.png", 10, 10}, {"kongxin_star.png", 10, 10},
        {"progressStar.png", 16, 16}, {"progressStar_shixin.png", 16, 16},
        {"checkbox_noselect_default.png", 16, 16}, {"checkbox_noselect_hover.png", 16, 16},
        {"checkbox_no_select_click.png", 16, 16}, {"checkbox_selected_default.png", 16, 16},
        {"checkbox_selected_hover.png", 16, 16}, {"checkbox-selected_click.png", 16, 16},
        {"page_left.png", 7, 12}, {"page_left_disable.png", 7, 12},
        {"page_right.png", 7, 12}, {"page_right_disable.png", 7, 12},
        {"lunbojiantou_left.png", 10, 18}, {"luobojiantou-right.png", 10, 18},
        {"ok_box.png", 25, 25}, {"ng_box.png", 25, 25},
        {"default.png", 48, 48}, {"avatar.png", 24, 24}, {"user_default_header_48px.png", 48, 48},
        {"say_good.png", 16, 16}, {"ignore_icon.png", 16, 16},
        {"no_download_task_icon.png", 100, 100}, {"network_connet_fail.png", 96, 96},
        {"sort_down.png", 9, 6}, {"right_gou.png", 14, 9},
        {"swImage1.png", 248, 135}, {"hot_game_1.png", 320, 180}, {"hot_game_3.png", 320, 180},
        {"sample_app_1.png", 48, 48}, {"sample_user_1.png", 48, 48},
    };
    for (const auto &p : pictures) {
        const QString path = QStringLiteral(":/image/") + QLatin1String(p.name);
        QTest::newRow(p.name) << path << QSize(p.w, p.h);
    }
    // The detail page spells three paths without the slash after the colon.
    QTest::newRow("no slash right_gou") << QStringLiteral(":image/right_gou.png") << QSize(14, 9);
    QTest::newRow("no slash delete") << QStringLiteral(":image/new_download_delete-icon.png") << QSize(9, 9);
    QTest::newRow("no slash header") << QStringLiteral(":image/user_default_header_48px.png") << QSize(48, 48);
}

// Each picture loads and has the size its label, button or style shows it at,
// so nothing is scaled on screen; our own reader gives Qt's pixels.
void TestShellResources::picture()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QPixmap pixmap(path);
    // Checked before the size, so a missing or unreadable picture is reported with its path and
    // not as a size mismatch.
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);
    // QImage's comparison also takes the pixel format into account. Both sides are converted to
    // one format, so that two readers which store equal pixels differently still compare equal.
    const QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    QCOMPARE(shippedPixmap(path).toImage().convertToFormat(format),
             pixmap.toImage().convertToFormat(format));
}

void TestShellResources::resourceFiles_data()
{
    QTest::addColumn<QString>("path");
    for (const char *p : {":/qss/my.qss", ":/qm/qt_zh_CN.qm", ":/qm/qtbase_zh_CN.qm",
                          ":/qm/zeb_fileinfo_zh_CN.qm", ":/qm/qtscript_zh_CN.qm",
                          ":/qm/qtmultimedia_zh_CN.qm", ":/qm/qtxmlpatterns_zh_CN.qm"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestShellResources::resourceFiles()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY(file.size() > 0);
}

// The style sheet is read as Latin-1: anything outside ASCII would turn into
// other characters, so it may only stand in comments.
void TestShellResources::styleSheetIsPlainAscii()
{
    QFile file(QStringLiteral(":/qss/my.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    // Done before the comments are cut out, so a NUL byte inside a comment fails as well.
    QVERIFY(!text.contains('\0'));
    for (int start; (start = text.indexOf("/*")) >= 0;) {
        const int end = text.indexOf("*/", start + 2);
        QVERIFY2(end > start, "unterminated comment");
        text.remove(start, end + 2 - start);
    }
    // Plain char may be signed, where a byte such as 0xE6 is negative and would pass the
    // comparison; hence the cast. The reported position counts in the text without comments, not
    // in the file.
    for (int i = 0; i < text.size(); ++i)
        QVERIFY2(uchar(text.at(i)) < 0x80, qPrintable(QStringLiteral("non-ASCII byte at %1").arg(i)));
    QVERIFY(shellStyleSheet().contains(QLatin1String("QLabel#hotDetailDesc_label")));
}

void TestShellResources::styleSheetParses()
{
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    // setStyleSheet returns nothing, so a sheet Qt cannot parse shows only as a logged warning.
    // The label and check box below make Qt apply the sheet to real widgets while the recorder is
    // listening.
    qApp->setStyleSheet(shellStyleSheet());
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(new QLabel(QStringLiteral("text")));
    layout->addWidget(new QCheckBox(QStringLiteral("check")));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel, ZzWaitBounds::kMinimumMs));
    // Put back before the list is walked, so no message can be appended to it during the loop.
    qInstallMessageHandler(previous);
    for (const QString &m : qAsConst(g_messages))
        QVERIFY2(!m.contains(QLatin1String("Could not parse")), qPrintable(m));
}

void TestShellResources::styledLabelColours_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("wrapperName");
    const QString wrapper = QStringLiteral("updateHistory_middlewrapper_widget");
    QTest::newRow("unnamed label keeps the base rule")
        << QString() << 14 << QColor(0x33, 0x33, 0x33) << QString();
    QTest::newRow("hot card summary")
        << QStringLiteral("hotDetailDesc_label") << 13 << QColor(0x88, 0x88, 0x88) << QString();
    // This row and the next share wrapper and text size and differ only in colour, so a label that
    // picks up the other's rule is noticed.
    QTest::newRow("update log after its wrapper rule")
        << QStringLiteral("updateLog_label") << 14 << QColor(0x33, 0x33, 0x33) << wrapper;
    QTest::newRow("update log neighbour")
        << QStringLiteral("updateLogTime_label") << 14 << QColor(0x88, 0x88, 0x88) << wrapper;
}

// What the user sees: text drawn in the colour and at the size the style
// sheet names. The update-log labels sit in the wrapper widget the detail page
// styles, where the later rule for updateLog_label must win.
void TestShellResources::styledLabelColours()
{
    QFETCH(QString, objectName);
    QFETCH(int, pixelSize);
    QFETCH(QColor, colour);
    QFETCH(QString, wrapperName);
    qApp->setStyleSheet(shellStyleSheet());
    QWidget wrapper;
    wrapper.setObjectName(wrapperName);
    // darkestPixel relies on a light background: on a dark one it would return the background and
    // not the text.
    wrapper.setStyleSheet(QStringLiteral("background: white;"));
    auto *label = new QLabel(QStringLiteral("HHHH"), &wrapper);
    label->setObjectName(objectName);
    label->move(4, 4);
    wrapper.resize(120, 40);
    wrapper.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wrapper, ZzWaitBounds::kMinimumMs));
    // pixelSize() gives -1 for a font set in points, so this also requires the size to be given in
    // pixels.
    QCOMPARE(label->font().pixelSize(), pixelSize);
    const QColor darkest = darkestPixel(label->grab().toImage());
    // Allows small rounding differences in rendering. For #888888 each channel may be 134 to 138,
    // far from the 51 of #333333.
    QVERIFY2(qAbs(darkest.red() - colour.red()) <= 2 && qAbs(darkest.green() - colour.green()) <= 2
                 && qAbs(darkest.blue() - colour.blue()) <= 2,
             qPrintable(darkest.name()));
}

void TestShellResources::translators_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QTest::newRow("%1 File") << "%1 File" << "%1 文件";
    QTest::newRow("Alias") << "Alias" << "别名";
    QTest::newRow("File") << "File" << "文件";
    QTest::newRow("File Folder") << "File Folder" << "文件目录";
    QTest::newRow("Folder") << "Folder" << "文件夹";
    QTest::newRow("Shortcut") << "Shortcut" << "快捷键";
    QTest::newRow("Unknown") << "Unknown" << "未知";
}

// The three translators in their order give the store's file-type names; the
// store's own catalogue, installed last, is asked first.
void TestShellResources::translators()
{
    // The slot runs once for each of the seven rows, but the installation must happen once, or
    // every row would stack further translators on the application.
    static bool installed = false;
    if (!installed) {
        installShellTranslators();
        installed = true;
    }
    QFETCH(QString, source);
    QFETCH(QString, translation);
    // translate() returns the source text when no translator knows it, so a lost entry shows as
    // "Alias" in place of the Chinese word.
    QCOMPARE(QCoreApplication::translate("QFileDialog", source.toUtf8().constData()), translation);
}

// Qt's all-modules catalogue holds no messages of its own; it names the module
// catalogues, which must be found beside it in the resources. They are stored
// uncompressed, so that a translator reads them in place rather than copying
// them onto the heap before the first window.
void TestShellResources::qtCatalogueAloneTranslatesBase()
{
    const QStringList catalogues = QDir(QStringLiteral(":/qm")).entryList();
    // Also keeps the loop below from passing on an empty listing.
    QVERIFY(catalogues.contains(QStringLiteral("qtbase_zh_CN.qm")));
    for (const QString &name : catalogues) {
        const QResource catalogue(QStringLiteral(":/qm/") + name);
        QVERIFY2(catalogue.compressionAlgorithm() == QResource::NoCompression, qPrintable(name));
    }
    // Loaded but not installed, and asked directly, so the translators installed by the earlier
    // slot cannot supply the answers.
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/qm/qt_zh_CN.qm")));
    QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(translator.translate("QFileDialog", "Back"), QStringLiteral("后退"));
}

// For a person to judge: every picture at its display size, and a styled
// panel with Chinese text.
void TestShellResources::screenshots()
{
    QDir dir(QStringLiteral(":/image"));
    QStringList files;
    for (const QString &f : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        files << QStringLiteral(":/image/") + f;
    // entryList does not descend into subdirectories, so the icon folder is listed separately.
    for (const QString &f : QDir(QStringLiteral(":/image/icon")).entryList(QDir::Files, QDir::Name))
        files << QStringLiteral(":/image/icon/") + f;
    QVERIFY(files.size() >= 60);

    // Flowing layout: each picture unscaled above its name and size.
    const int sheetWidth = 1400;
    // The sheet's height is known only after all pictures are placed, so this pass records the
    // cells and a second one draws into them.
    QVector<QRect> cells;
    QPoint at(0, 0);
    int rowHeight = 0;
    for (const QString &f : qAsConst(files)) {
        const QSize size = QPixmap(f).size();
        // A cell is at least 280 wide to hold the caption. A 24x24 picture gets 280x58, a 320x180
        // one 330x214.
        const QSize cell(qMax(size.width(), 270) + 10, size.height() + 34);
        // Five cells of 280 fill the 1400 exactly and stay in one row; a sixth starts the next,
        // below the tallest cell of the row just closed.
        if (at.x() + cell.width() > sheetWidth) {
            at = QPoint(0, at.y() + rowHeight);
            rowHeight = 0;
        }
        cells << QRect(at, cell);
        at.rx() += cell.width();
        rowHeight = qMax(rowHeight, cell.height());
    }
    QImage sheet(sheetWidth, at.y() + rowHeight, QImage::Format_RGB32);
    sheet.fill(QColor(0xC8, 0xD0, 0xE0));
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&sheet);
        for (int i = 0; i < files.size(); ++i) {
            const QRect cell = cells.at(i);
            const QPixmap pm(files.at(i));
            p.drawPixmap(cell.x() + (cell.width() - pm.width()) / 2, cell.y() + 6, pm);
            p.setPen(Qt::black);
            // mid(8) drops ":/image/", leaving a caption such as "icon/24px.png 24x24".
            p.drawText(cell.adjusted(2, 0, -2, -4), Qt::AlignBottom | Qt::AlignHCenter,
                       files.at(i).mid(8) + QStringLiteral(" %1x%2").arg(pm.width()).arg(pm.height()));
        }
    }
    QVERIFY(sheet.save(screenshotDir() + QStringLiteral("/pictures.png")));

    qApp->setStyleSheet(shellStyleSheet());
    QWidget panel;
    panel.setObjectName(QStringLiteral("right_body_widget"));
    panel.setAttribute(Qt::WA_StyledBackground);
    auto *grid = new QGridLayout(&panel);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(12);
    const struct { const char *name; const char *text; } labels[] = {
        {"detailTop_up_name_label", "文本编辑器"}, {"detailTop_up_version_label", "版本 2.4.1"},
        {"softwareIntroduce_label", "软件介绍"}, {"", "一个轻巧好用的文本编辑器，支持语法高亮。"},
        {"hotDetailDesc_label", "办公必备 · 免费下载"}, {"certificateContentSoftSign_label", "已通过安全检测"},
    };
    // Each label takes a row across both columns; the value left after the loop is the row the two
    // check boxes share.
    int row = 0;
    for (const auto &l : labels) {
        auto *label = new QLabel(QString::fromUtf8(l.text));
        label->setObjectName(QLatin1String(l.name));
        grid->addWidget(label, row++, 0, 1, 2);
    }
    // One box is checked and the other not, so the picture shows both states.
    auto *checked = new QCheckBox(QStringLiteral("生成桌面快捷方式"));
    checked->setChecked(true);
    grid->addWidget(checked, row, 0);
    grid->addWidget(new QCheckBox(QStringLiteral("有新版本时提醒我")), row, 1);
    panel.resize(420, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel, ZzWaitBounds::kMinimumMs));
    QVERIFY(panel.grab().save(screenshotDir() + QStringLiteral("/styled-panel.png")));
}

ZZ_QTEST_X11_MAIN(TestShellResources, 1920, 1080, false)
#include "TestShellResources.moc"
