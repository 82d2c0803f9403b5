/*
 * Builds one row of the installed or updatable apps and runs its two action buttons. setAppInfo
 * loads a record with a mode, and the mode decides what the buttons do: in mode 0 they uninstall
 * and open the app, otherwise they ignore the new version and update. Clicks and the quiet calls
 * go through the same slots. Once a task starts, or is found running at load, setState replaces
 * the buttons with a busy label. Dialogs and task calls may outlive the row, so several steps test
 * a QPointer to it before going on.
 */
#include "client/pages/swmyappupdate.h"

#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/package/zebdbusclient.h"
#include "client/pages/myapprowparts.h"
#include "client/pages/swmyappw.h"
#include "client/server/sysinfo.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/elidedlabel.h"

#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Set on the action area, this reaches both buttons inside it; the 12px radius is half their
// height of 24.
const char kStateAreaStyle[] =
    "QPushButton{background:#F0F0F0;border-radius:12px;font-size:12px;color:#007AFF;}"
    "QPushButton:hover{background:#F5F5F5;}QPushButton:pressed{background:#E6E6E6;}";
const QString kInstalledStyle = QStringLiteral("QLabel { font-size:13px;color: #888888}");
const QString kIgnoreStyle =
    QStringLiteral("QPushButton{image:url(:/image/ignore_icon.png);background:#FFFFFF;}");

QWidget *box(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Without spacing or margins the fixed cell widths add up exactly; gaps are added by hand where
// they are wanted.
QHBoxLayout *row(QWidget *owner)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

CusPushButton *stateButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new CusPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(60, 24);
    button->setText(text);
    return button;
}

} // namespace

SwMyAppUpdate::SwMyAppUpdate(SwMyAppW *page, QWidget *parent)
    : QWidget(parent)
    , owner(page)
    , taskManager(TaskManager::instance())
{
    // The connects below need the widgets, so the form is built first.
    buildForm();
    connect(SerialAppCheckBox_checkBox_2, &QCheckBox::stateChanged, this, &SwMyAppUpdate::onCheckChanged);
    // The signal carries just a package name and reaches each connected row, so a row reacts only
    // to its own package.
    connect(taskManager, &TaskManager::removeAgain, this, [this](const QString &pkgName) {
        if (pkgName == model.packageName)
            setState(false);
    });
    // The lambda keeps the bool that clicked carries out of the slot's quiet parameter.
    connect(ignore_pushButton, &QPushButton::clicked, this, [this] { on_ignore_pushButton_clicked(false); });
    connect(appAction_pushButton, &QPushButton::clicked, this, &SwMyAppUpdate::on_appAction_pushButton_clicked);
    connect(SerialAppDetail_pushButton_2, &QPushButton::clicked, this,
            &SwMyAppUpdate::on_SerialAppDetail_pushButton_2_clicked);
}

SwMyAppUpdate::~SwMyAppUpdate() = default;

void SwMyAppUpdate::buildForm()
{
    setObjectName(QStringLiteral("SwMyAppUpdate"));
    setFixedHeight(59);
    setMinimumWidth(780);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget *widget = box(this, "widget");
    widget->setFixedSize(780, 58);
    QHBoxLayout *cells = row(widget);

    QWidget *content = box(widget, "SerialAppContet_widget_2");
    // The three cells fill the row exactly: 316 + 335 + 129 = 780. Widening one means narrowing
    // another.
    content->setFixedSize(316, 58);
    QHBoxLayout *contentRow = row(content);
    contentRow->addSpacing(12);
    SerialAppCheckBox_checkBox_2 = new QCheckBox(content);
    SerialAppCheckBox_checkBox_2->setObjectName(QStringLiteral("SerialAppCheckBox_checkBox_2"));
    SerialAppCheckBox_checkBox_2->setFixedSize(16, 16);
    contentRow->addWidget(SerialAppCheckBox_checkBox_2);
    contentRow->addSpacing(8);
    SerialAppDetail_pushButton_2 = new CusHotAppInfo(content);
    SerialAppDetail_pushButton_2->setObjectName(QStringLiteral("SerialAppDetail_pushButton_2"));
    SerialAppDetail_pushButton_2->setMinimumSize(230, 58);
    SerialAppDetail_pushButton_2->setStyleSheet(QStringLiteral("background:transparent;"));
    contentRow->addWidget(SerialAppDetail_pushButton_2, 1);
    cells->addWidget(content);

    QWidget *star = box(widget, "appStar_widget");
    star->setFixedSize(335, 58);
    star->setStyleSheet(QStringLiteral("font-size:12px;\ncolor:#888888;"));
    QHBoxLayout *starRow = row(star);
    appSize_lable = new QLabel(QStringLiteral("155MB"), star);
    appSize_lable->setObjectName(QStringLiteral("appSize_lable"));
    appSize_lable->setTextFormat(Qt::PlainText);
    appSize_lable->setFixedWidth(95);
    version_lable = new ElidedLabel(QStringLiteral("2.8.1"), star);
    version_lable->setObjectName(QStringLiteral("version_lable"));
    version_lable->setFixedWidth(133);
    installTim_lable = new ElidedLabel(QStringLiteral("2020-08-25"), star);
    installTim_lable->setObjectName(QStringLiteral("installTim_lable"));
    // An eliding label asks for no width of its own.
    installTim_lable->setFixedWidth(100);
    for (QLabel *label : {appSize_lable, static_cast<QLabel *>(version_lable),
                          static_cast<QLabel *>(installTim_lable)}) {
        label->setStyleSheet(QStringLiteral("font-size:13px;"));
        starRow->addWidget(label);
    }
    starRow->addStretch();
    cells->addWidget(star);

    app_state_widget = box(widget, "app_state_widget");
    // Two buttons of 60 and the gap of 8 take 128 of these 129 pixels, so there is no room for a
    // wider button.
    app_state_widget->setFixedSize(129, 58);
    app_state_widget->setStyleSheet(QString::fromLatin1(kStateAreaStyle));
    stateLayout = row(app_state_widget);
    ignore_pushButton = stateButton(app_state_widget, "ignore_pushButton", QStringLiteral("卸载"));
    appAction_pushButton = stateButton(app_state_widget, "appAction_pushButton", QStringLiteral("打开"));
    stateLayout->addWidget(ignore_pushButton);
    stateLayout->addSpacing(8);
    stateLayout->addWidget(appAction_pushButton);
    cells->addWidget(app_state_widget);
    column->addWidget(widget);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedSize(780, 1);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("background:#E9E9E9;"));
    column->addWidget(line);
}

void SwMyAppUpdate::setAppInfo(const SoftwareModel &record, int rowMode)
{
    // Stored before the check box is touched: setChecked can fire stateChanged, and onCheckChanged
    // would then report the previous record's package.
    model = record;
    mode = rowMode;
    // The page keeps the selection, so a reloaded row gets its check mark back from there; without
    // a page it starts unchecked.
    SerialAppCheckBox_checkBox_2->setChecked(owner && owner->isItemChecked(model.packageName));
    SerialAppDetail_pushButton_2->setInfo(MyAppRow::iconFor(model.packageName, model.iconPath), model.title,
                                          MyAppRow::summary(model.short_desc));
    MyAppRow::setPlainToolTip(SerialAppDetail_pushButton_2, model.title);
    // Clamped before the cast, since a size of -1 would turn into 18446744073709551615 as a
    // quint64.
    appSize_lable->setText(formatSize(quint64(qMax(0, model.size))));
    MyAppRow::showPlainWithTip(version_lable, model.cv);
    if (mode == 0) {
        installTim_lable->setRawText(MyAppRow::installDate(model.installedTime));
        showInstalledActions();
    } else {
        // Outside mode 0 the third column holds the new version instead of the install date.
        MyAppRow::showPlainWithTip(installTim_lable, model.nv);
        // Left without text because setIgnoreButtonStyle gives this button an icon; the caller has
        // to apply that style itself.
        ignore_pushButton->setText(QString());
        appAction_pushButton->setText(QStringLiteral("更新"));
    }
    // A task may already be running when the row is loaded. This comes last because setState
    // empties the action area, and filling in the buttons afterwards would remove the busy label
    // again.
    int installed = 0, state = 0;
    taskManager->getTaskStatus(model.packageName, &installed, &state);
    if (state == TaskUpgrading)
        setState(true);
    else if (state == TaskRemoving)
        setState(false);
}

void SwMyAppUpdate::showInstalledActions()
{
    // Starting from an empty area lets the method run again on a loaded row without adding the
    // buttons twice.
    clearActionArea();
    stateLayout->addWidget(ignore_pushButton);
    ignore_pushButton->setText(QStringLiteral("卸载"));
    ignore_pushButton->show();
    if (model.method == 3) {
        // Nothing to open: a plain mark instead of the open button.
        stateLayout->addSpacing(10);
        installedLabel = new QLabel(QStringLiteral("已安装"), app_state_widget);
        installedLabel->setObjectName(QStringLiteral("installed_label"));
        installedLabel->setStyleSheet(kInstalledStyle);
        stateLayout->addWidget(installedLabel);
        appAction_pushButton->hide();
    } else {
        stateLayout->addSpacing(8);
        stateLayout->addWidget(appAction_pushButton);
        appAction_pushButton->setText(QStringLiteral("打开"));
        appAction_pushButton->show();
    }
}

// Takes every item out of the action area; the widgets stay children of the
// row, hidden, and go with it at the next load.
void SwMyAppUpdate::clearActionArea()
{
    while (QLayoutItem *item = stateLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->hide();
        // takeAt passes ownership of the item to the caller. Deleting it frees the layout entry or
        // spacer, not the widget it referred to.
        delete item;
    }
}

void SwMyAppUpdate::setIgnoreButtonStyle()
{
    // A sheet on the button itself takes precedence over the one inherited from app_state_widget,
    // so the grey background gives way to white.
    ignore_pushButton->setStyleSheet(kIgnoreStyle);
    ignore_pushButton->enableBubbleTip();
}

void SwMyAppUpdate::fillAppInfo(AppInfo &info) const
{
    // Just these seven fields are written; the others keep what the caller's object held, which is
    // why callers here pass a fresh one.
    info.id = QString::number(model.softwareId);
    info.name = model.title;
    info.pkgName = model.packageName;
    info.iconPath = MyAppRow::iconFor(model.packageName, model.iconPath);
    info.summary = model.short_desc;
    info.method = model.method;
    info.size = model.size;
}

void SwMyAppUpdate::onCheckChanged(int state)
{
    AppInfo info;
    fillAppInfo(info);
    // A partly checked box counts as checked, the same rule as in isChecked.
    emit checkStateChanged(state != Qt::Unchecked, model.title, info);
}

void SwMyAppUpdate::checkSerialAppCheckBox(bool checked)
{
    // A disabled box keeps its state, so setting many rows at once does not select one that
    // setState has locked.
    if (SerialAppCheckBox_checkBox_2->isEnabled())
        SerialAppCheckBox_checkBox_2->setChecked(checked);
}

void SwMyAppUpdate::setState(bool updating)
{
    // This also hides a busy label from an earlier call, so the label must be shown explicitly
    // below.
    clearActionArea();
    stateLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *label = MyAppRow::busyLabel(app_state_widget, busy, updating);
    stateLayout->addWidget(label);
    label->show();
    if (MyAppRow::uncheckAndDisable(SerialAppCheckBox_checkBox_2))
        emit enableCheckChanged(false);
}

void SwMyAppUpdate::on_ignore_pushButton_clicked(bool quiet)
{
    // Held until the slot returns, so it also spans the confirmation dialog. The quiet flag
    // matters only in mode 0; ignoring a version never asks.
    MyAppRow::ListReadGuard guard(owner);
    if (mode == 0)
        uninstall(quiet);
    else
        ignoreVersion();
}

void SwMyAppUpdate::uninstall(bool quiet)
{
    qDebug() << "on_ignore_pushButton_clicked::" << "卸载应用";
    if (!quiet) {
        // The dialog runs an event loop in which the row can be deleted. The pointer is tested
        // before anything else, as model and taskManager would be gone with the row.
        QPointer<SwMyAppUpdate> self(this);
        const int answer = execGuardedDialog(
            2, QStringLiteral("提示"),
            MyAppRow::escapedForDialog(QStringLiteral("请确认是否要卸载软件'%1'？").arg(model.title)), QString(),
            {}, this);
        if (!self || answer != QDialog::Accepted)
            return;
    }
    AppInfo info;
    fillAppInfo(info);
    taskManager->removePackage(info);
    setState(false);
}

void SwMyAppUpdate::ignoreVersion()
{
    qDebug() << "on_ignore_pushButton_clicked::" << "忽略应用";
    QPointer<SwMyAppUpdate> self(this);
    if (dbusIgnoreAppUpgrade(model.packageName, model.nv) != 0) {
        // Nothing was stored: say so, or the row would come back unexplained.
        execGuardedDialog(1, QStringLiteral("失败"), QStringLiteral("忽略此版本失败，请稍后重试"), QString(), {},
                          this);
    }
    // Reached after a failed call too, once the message is closed, unless the row was deleted in
    // the meantime.
    if (self)
        emit sigVersionIgnoreFinished();
}

void SwMyAppUpdate::on_appAction_pushButton_clicked()
{
    MyAppRow::ListReadGuard guard(owner);
    // Opening an app starts no task, so the row keeps its buttons and returns early.
    if (mode == 0) {
        qDebug() << "on_ignore_pushButton_clicked::" << "打开应用";
        launchInstalledApp(model.packageName);
        return;
    }
    qDebug() << "on_ignore_pushButton_clicked::" << "更新应用";
    AppInfo info;
    fillAppInfo(info);
    // The row may be deleted during upgradePackage, and setState works on its widgets, so it runs
    // only if the row is still there.
    QPointer<SwMyAppUpdate> self(this);
    taskManager->upgradePackage(info);
    if (self)
        setState(true);
}

void SwMyAppUpdate::on_SerialAppDetail_pushButton_2_clicked()
{
    emit sigGoToDetailPage(QString::number(model.softwareId));
}

void SwMyAppUpdate::quietRemove()
{
    // In mode 1 the shared slot would ignore the version instead of uninstalling, so such a row is
    // passed over.
    if (mode != 1)
        on_ignore_pushButton_clicked(true);
}

void SwMyAppUpdate::quietUpdate()
{
    // In mode 0 the shared slot would open the app, so an installed row does nothing here.
    if (mode != 0)
        on_appAction_pushButton_clicked();
}

bool SwMyAppUpdate::isChecked() const
{
    return SerialAppCheckBox_checkBox_2->checkState() != Qt::Unchecked;
}
