/*
 * Builds a fixed-size settings dialog in code and reacts to its buttons and boxes. The constructor
 * creates the whole widget tree, then loads the stored preferences and hides the result part of
 * the version page. The slots have Qt's on_..._clicked names and nothing here connects them
 * explicitly, so the object names given through namedChild() must stay in step with them. A check
 * for updates goes from its button through the installed version to the server request, and the
 * answer returns through conn's signal to showVersionLog().
 */
#include "client/shell/menusettingform.h"

#include "client/server/userconfig.h"
#include "client/base/clientglobals.h"
#include "client/shell/dialogframe.h"
#include "client/shell/storeversion.h"
#include "client/shell/updaterlauncher.h"
#include "client/widgets/cuspushbutton.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// True while the general page is shown; one dialog exists per process.
bool g_generalPageShown = true;

const char kBoldTitle[] = "font-size:16px;font-weight:bold;";

QLabel *placedLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = namedChild(new QLabel(text, parent), name);
    label->setGeometry(geometry);
    return label;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QPoint &pos)
{
    auto *box = namedChild(new QCheckBox(parent), name);
    box->setGeometry(QRect(pos, QSize(16, 16)));
    box->setFixedSize(16, 16);
    return box;
}

} // namespace

// buildForm() has to run before the rest: the member pointers are null until it fills them, and
// the lines after it dereference them.
MenuSettingForm::MenuSettingForm(QWidget *parent)
    : ExDialog(parent, Qt::WindowFlags())
{
    setFixedSize(695, 489);
    setWindowTitle(QStringLiteral("Form"));
    finishDialog(this, buildForm());
    usualButton->setStyleSheet(g_settingsTabSelectedStyle);
    versionButton->setStyleSheet(g_settingsTabStyle);
    doUpdateButton->hide();
    // setChecked() does not emit clicked(), so loading the stored values does not write them back
    // through the checkbox slots.
    updateRemindBox->setChecked(globalUserConfig().updateRemindChecked());
    genShortcutBox->setChecked(globalUserConfig().genShortCutChecked());
    line2->hide();
    updateArea->hide();
    // Runs at once when the version is already known, otherwise when it arrives, so versionNumber
    // must exist by now. Until then the label stays empty.
    StoreVersion::instance()->whenReady(this, [this](const QString &version) {
        installedVersion = version;
        versionNumber->setText(version);
        versionNumber->adjustSize();
    });
    connect(&conn, &Http_conn::sigGetVersionLogFinished, this,
            [this](const VERSIONLOG &log) { showVersionLog(log); });
}

MenuSettingForm::~MenuSettingForm() = default;

// Builds from the outside in and returns the frame's parts for finishDialog(). The body starts at
// y = 40, below the 3 + 37 of the title bar, and its 685 px are split into 135 for the tabs and
// 550 for the pages.
DialogFrame MenuSettingForm::buildForm()
{
    const DialogFrame parts = buildDialogFrame(
        this, QStringLiteral("#frame{ background-color: #FFFFFF; border-radius: 6px; }"),
        QRect(0, 3, 685, 37), QStringLiteral("设置"), QPoint(642, 7));
    separatorLine(parts.top, "line", QRect(0, 36, 685, 1));
    auto *body = namedChild(new QWidget(parts.frame), "setting_body_widget");
    body->setGeometry(0, 40, 685, 441);
    body->setFixedSize(685, 441);
    auto *row = namedChild(new QHBoxLayout(body), "horizontalLayout");
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    // Needs the row layout made above, because it casts body->layout() to QHBoxLayout without a
    // check. It runs before the right side is added, which puts the tabs on the left.
    buildLeft(body);
    auto *right = namedChild(new QWidget(body), "set_body_right_widget");
    right->setFixedSize(550, 441);
    right->setStyleSheet(QStringLiteral("background:#FFFFFF; border-bottom-right-radius: 6px;"));
    row->addWidget(right);
    auto *grid = namedChild(new QGridLayout(right), "gridLayout");
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    stack = namedChild(new QStackedWidget(right), "stackedWidget");
    stack->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    grid->addWidget(stack, 0, 0);
    // The order fixes the stack indexes that selectPage() relies on: general page 0, version page
    // 1.
    buildGeneralPage();
    buildVersionPage();
    return parts;
}

void MenuSettingForm::buildLeft(QWidget *body)
{
    auto *left = namedChild(new QWidget(body), "set_body_left_widget");
    left->setFixedSize(135, 441);
    left->setStyleSheet(QStringLiteral("background: #E9E9E9;border-bottom-left-radius: 6px"));
    auto *column = namedChild(new QVBoxLayout(left), "verticalLayout_2");
    column->setSpacing(0);
    column->setContentsMargins(12, 0, 12, 0);
    column->addItem(new QSpacerItem(20, 34, QSizePolicy::Minimum, QSizePolicy::Fixed));
    usualButton = namedChild(new CusPushButton(left), "set_left_usual_pushButton");
    usualButton->setText(QStringLiteral("常用设置"));
    usualButton->setFixedSize(110, 30);
    column->addWidget(usualButton);
    column->addItem(new QSpacerItem(20, 9, QSizePolicy::Minimum, QSizePolicy::Fixed));
    versionButton = namedChild(new CusPushButton(left), "set_left_version_pushButton");
    versionButton->setText(QStringLiteral("版本更新"));
    versionButton->setFixedSize(110, 30);
    column->addWidget(versionButton);
    // Takes up the height that is left, so the two tabs stay at the top: 34 + 30 + 9 + 30 = 103 px
    // are used out of 441.
    column->addItem(new QSpacerItem(20, 335, QSizePolicy::Minimum, QSizePolicy::Expanding));
    static_cast<QHBoxLayout *>(body->layout())->addWidget(left);
}

void MenuSettingForm::buildGeneralPage()
{
    auto *page = namedChild(new QWidget, "page");
    page->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    auto *grid = namedChild(new QGridLayout(page), "gridLayout_2");
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *wrapper = namedChild(new QWidget(page), "set_detail_wapper_widget");
    grid->addWidget(wrapper, 0, 0);
    placedLabel(wrapper, "set_title_label", QStringLiteral("基本设置"), QRect(40, 40, 71, 16))
        ->setStyleSheet(QString::fromLatin1(kBoldTitle));
    placedLabel(wrapper, "update_ramender_label", QStringLiteral("软件中心升级提醒"),
                QRect(68, 79, 181, 16));
    placedLabel(wrapper, "gen_shortcut_label", QStringLiteral("安装完成后生成快捷方式"),
                QRect(68, 114, 241, 16));
    updateRemindBox = checkBox(wrapper, "set_update_ramender_checkbox", QPoint(40, 78));
    genShortcutBox = checkBox(wrapper, "set_genShortcut_checkbox", QPoint(40, 112));
    // The page was created without a parent; the stack takes ownership of it here.
    stack->addWidget(page);
}

// The version row stays visible, while the rest shows the outcome of a check. line2 and
// doUpdateButton are children of the page, not of updateArea, so hiding updateArea does not hide
// them and each has to be shown or hidden on its own.
void MenuSettingForm::buildVersionPage()
{
    auto *page = namedChild(new QWidget, "page_2");
    page->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    placedLabel(page, "current_version_label", QStringLiteral("当前版本"), QRect(40, 40, 181, 18))
        ->setStyleSheet(QString::fromLatin1(kBoldTitle));
    auto *versionRow = namedChild(new QWidget(page), "version_widget");
    versionRow->setGeometry(40, 70, 450, 30);
    versionRow->setFixedSize(450, 30);
    auto *row = namedChild(new QHBoxLayout(versionRow), "horizontalLayout_2");
    row->setSpacing(20);
    row->setContentsMargins(0, 0, 0, 0);
    versionNumber = namedChild(new QLabel(versionRow), "version_number_label");
    versionNumber->setMinimumSize(80, 13);
    versionNumber->setMaximumSize(300, 13);
    row->addWidget(versionNumber);
    auto *check = namedChild(new CusPushButton(versionRow), "update_pushButton");
    check->setText(QStringLiteral("检查更新"));
    check->setFixedSize(88, 26);
    check->setStyleSheet(QStringLiteral(
        "QPushButton{background:#F0F0F0;color:#007AFF;font-size:12px;border-radius:12px;}"
        "QPushButton:hover{background:#F5F5F5;}QPushButton:pressed{background:#E6E6E6;}"));
    row->addWidget(check);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    updateArea = namedChild(new QWidget(page), "update_widget");
    updateArea->setGeometry(40, 133, 501, 171);
    foundLabel = placedLabel(updateArea, "found_new_version_label", QStringLiteral("发现新版本"),
                             QRect(0, 0, 121, 18));
    foundLabel->setStyleSheet(QString::fromLatin1(kBoldTitle));
    logTitle = placedLabel(updateArea, "verLog_label", QStringLiteral("更新记录："),
                           QRect(0, 36, 189, 16));
    logText = namedChild(new QPlainTextEdit(updateArea), "version_record_label");
    logText->setGeometry(0, 68, 391, 70);
    logText->setReadOnly(true);
    logText->setStyleSheet(QStringLiteral("border:none;font-size:12px;color:#888888;"));
    line2 = separatorLine(page, "line_2", QRect(40, 112, 469, 1));
    doUpdateButton = namedChild(new QPushButton(QStringLiteral("更新"), page), "doUpdate_pushButton");
    doUpdateButton->setGeometry(443, 386, 66, 26);
    doUpdateButton->setStyleSheet(QStringLiteral(
        "QPushButton{background:#007AFF;border-radius:13px;color:#FFFFFF;font-size:12px;}"
        "QPushButton:hover{background:#2A90FF;}QPushButton:pressed{background:#0069F7;}"));
    stack->addWidget(page);
}

// Changes the flag, the page and both tab styles together. The tab slots go by the flag, so a page
// change that bypassed this method would make them ignore a needed click. For example, general =
// false shows index 1 and marks versionButton as selected.
void MenuSettingForm::selectPage(bool general)
{
    g_generalPageShown = general;
    stack->setCurrentIndex(general ? 0 : 1);
    usualButton->setStyleSheet(general ? g_settingsTabSelectedStyle : g_settingsTabStyle);
    versionButton->setStyleSheet(general ? g_settingsTabStyle : g_settingsTabSelectedStyle);
}

void MenuSettingForm::on_set_left_usual_pushButton_clicked()
{
    if (!g_generalPageShown)
        selectPage(true);
}

void MenuSettingForm::on_set_left_version_pushButton_clicked()
{
    if (g_generalPageShown)
        selectPage(false);
}

void MenuSettingForm::on_set_update_ramender_checkbox_clicked(bool checked)
{
    globalUserConfig().setUpdateRemindChecked(checked);
}

void MenuSettingForm::on_set_genShortcut_checkbox_clicked(bool checked)
{
    globalUserConfig().setGenShortCutChecked(checked);
}

// Sends the request with the installed version. If that is not known yet, the request waits for
// it, and is dropped if the dialog is destroyed first.
void MenuSettingForm::on_update_pushButton_clicked()
{
    StoreVersion::instance()->whenReady(
        this, [this](const QString &version) { conn.httpGetVersionLog(version); });
}

// Fills and shows the result area. The dialog is reused, so both branches set the title's text and
// place again, replacing what an earlier answer left.
void MenuSettingForm::showVersionLog(const VERSIONLOG &log)
{
    qDebug() << "dealSigGetVersionLogFinished::" << log.content;
    // Code 200 means there is a newer version to offer; with any other code the dialog reports the
    // current version as the latest.
    const bool newer = log.code == 200;
    if (newer) {
        logTitle->setText(QStringLiteral("更新记录："));
        logTitle->move(0, 36);
        logText->setPlainText(log.content);
    } else {
        logTitle->setText(QStringLiteral("当前版本为最新版本"));
        // Moves up to the place of foundLabel, which is hidden in this case.
        logTitle->move(0, 0);
    }
    foundLabel->setVisible(newer);
    logText->setVisible(newer);
    doUpdateButton->setVisible(newer);
    line2->show();
    updateArea->show();
}

void MenuSettingForm::on_doUpdate_pushButton_clicked()
{
    qDebug() << "dudodavuDevozu update........";
    // Once the updater has started, the button is disabled so that a second click cannot start
    // another; if the start fails, the user can try again.
    if (startUpdater())
        doUpdateButton->setEnabled(false);
}

// The same dialog object can be shown again later, so closing restores the first view: the general
// page and no result of an earlier check.
void MenuSettingForm::on_set_close_pushButton_clicked()
{
    on_set_left_usual_pushButton_clicked();
    line2->hide();
    updateArea->hide();
    doUpdateButton->hide();
    close();
}
