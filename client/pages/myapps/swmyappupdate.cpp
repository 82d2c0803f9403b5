/*
 * Shows one application as a list row and turns clicks on it into package tasks. The constructor
 * builds the widgets; setAppInfo then fills them from a record and picks between the installed and
 * the upgradable form, and the click handlers branch on that same mode. Once a task starts,
 * setState swaps the buttons for a busy label. Check box changes go out as signals, from which the
 * page keeps its selection and counts. Handlers test that the row still exists after calls that
 * can outlive it.
 */
#include "client/pages/myapps/swmyappupdate.h"

#include "client/package/protectedpackages.h"
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/myapprowparts.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/server/sysinfo.h"
#include "client/widgets/applaunch.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/removalquestion.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kInstalledStyle = QStringLiteral("QLabel { font-size:13px;color: #888888}");

} // namespace

using namespace MyAppRow;

SwMyAppUpdate::SwMyAppUpdate(SwMyAppW *page, QWidget *parent)
    : QWidget(parent)
    , owner(page)
    , taskManager(TaskManager::instance())
{
    buildForm();
    connect(SerialAppCheckBox_checkBox_2, &QCheckBox::stateChanged, this, &SwMyAppUpdate::onCheckChanged);
    // The signal reaches every row, so each compares the package name and ignores the others.
    connect(taskManager, &TaskManager::removeAgain, this, [this](const QString &pkgName) {
        if (pkgName == model.packageName)
            setState(false);
    });
    // clicked carries a bool of its own; the lambda keeps it from arriving as the quiet argument.
    connect(ignore_pushButton, &QPushButton::clicked, this, [this] { on_ignore_pushButton_clicked(false); });
    connect(appAction_pushButton, &QPushButton::clicked, this, &SwMyAppUpdate::on_appAction_pushButton_clicked);
    connect(SerialAppDetail_pushButton_2, &QPushButton::clicked, this,
            &SwMyAppUpdate::on_SerialAppDetail_pushButton_2_clicked);
}

SwMyAppUpdate::~SwMyAppUpdate() = default;

void SwMyAppUpdate::buildForm()
{
    setObjectName(QStringLiteral("SwMyAppUpdate"));
    QWidget *cells = rowFrame(this);
    const ContentBlock content = contentBlock(cells, "SerialAppContet_widget_2", 316,
                                              "SerialAppCheckBox_checkBox_2", "SerialAppDetail_pushButton_2", 230);
    SerialAppCheckBox_checkBox_2 = content.checkBox;
    SerialAppDetail_pushButton_2 = content.infoButton;

    QWidget *star = namedBox(cells, "appStar_widget");
    // With the 316 of the content block and the 129 of the action area this makes up the row's 780
    // pixels.
    star->setFixedSize(335, 58);
    star->setStyleSheet(QStringLiteral("font-size:12px;\ncolor:#888888;"));
    QHBoxLayout *starRow = tightRow(star);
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
    // The labels take 95 + 133 + 100 = 328 of 335; the stretch leaves the last 7 pixels free.
    starRow->addStretch();
    cells->layout()->addWidget(star);

    app_state_widget = stateArea(cells, "app_state_widget");
    stateLayout = tightRow(app_state_widget);
    ignore_pushButton = stateButton(app_state_widget, "ignore_pushButton", QStringLiteral("卸载"));
    appAction_pushButton = stateButton(app_state_widget, "appAction_pushButton", QStringLiteral("打开"));
    stateLayout->addWidget(ignore_pushButton);
    stateLayout->addSpacing(8);
    stateLayout->addWidget(appAction_pushButton);
    cells->layout()->addWidget(app_state_widget);
}

void SwMyAppUpdate::setAppInfo(const SoftwareModel &record, int rowMode)
{
    model = record;
    mode = rowMode;
    // The model must be set by now, because a check restored here emits stateChanged and
    // onCheckChanged sends the model's data. The page connects its slots before setAppInfo and
    // starts each load with a checked count of 0, so this signal counts a selected row again after
    // paging.
    SerialAppCheckBox_checkBox_2->setChecked(owner && owner->isItemChecked(model.packageName));
    SerialAppDetail_pushButton_2->setInfo(iconFor(model.packageName, model.iconPath), model.title,
                                          summary(model.short_desc));
    setPlainToolTip(SerialAppDetail_pushButton_2, model.title);
    // A negative size becomes 0 first; cast directly, -1 would turn into a huge unsigned number.
    appSize_lable->setText(formatSize(quint64(qMax(0, model.size))));
    showPlainWithTip(version_lable, model.cv);
    if (mode == 0) {
        installTim_lable->setRawText(installDate(model.installedTime));
        showInstalledActions();
    } else {
        showPlainWithTip(installTim_lable, model.nv);
        ignore_pushButton->setText(QString());
        appAction_pushButton->setText(QStringLiteral("更新"));
    }
    // Comes last, so that a task already running replaces the buttons just set up. Other states
    // leave them as they are.
    int installed = 0, state = 0;
    taskManager->getTaskStatus(model.packageName, &installed, &state);
    if (state == TaskUpgrading)
        setState(true);
    else if (state == TaskRemoving)
        setState(false);
}

void SwMyAppUpdate::showInstalledActions()
{
    // Both buttons may still lie in the layout from buildForm or an earlier call, so it is rebuilt
    // from empty.
    clearActionArea();
    // The page counts all loaded rows as enabled, so a locked one has to report itself: with 5
    // rows and 1 protected the count falls to 4, and 4 checks then tick the select-all box.
    if (ProtectedPackages::isProtected(model.packageName)) {
        // The system needs it: neither removed by itself nor in a batch.
        if (uncheckAndDisable(SerialAppCheckBox_checkBox_2))
            emit enableCheckChanged(false);
    } else {
        stateLayout->addWidget(ignore_pushButton);
        ignore_pushButton->setText(QStringLiteral("卸载"));
        ignore_pushButton->show();
    }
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
    // takeAt hands the item over and gives null when the layout is empty. Deleting the item frees
    // the spacer or wrapper, never the widget in it.
    while (QLayoutItem *item = stateLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            hideFace(w);
        delete item;
    }
}

void SwMyAppUpdate::setIgnoreButtonStyle()
{
    styleIgnoreButton(ignore_pushButton);
}

void SwMyAppUpdate::fillAppInfo(AppInfo &info) const
{
    info.id = QString::number(model.softwareId);
    info.name = model.title;
    info.pkgName = model.packageName;
    info.iconPath = iconFor(model.packageName, model.iconPath);
    info.summary = model.short_desc;
    info.method = model.method;
    info.size = model.size;
}

void SwMyAppUpdate::onCheckChanged(int state)
{
    AppInfo info;
    fillAppInfo(info);
    emit checkStateChanged(state != Qt::Unchecked, model.title, info);
}

void SwMyAppUpdate::checkSerialAppCheckBox(bool checked)
{
    // Select-all must not tick protected or busy rows, which are disabled.
    if (SerialAppCheckBox_checkBox_2->isEnabled())
        SerialAppCheckBox_checkBox_2->setChecked(checked);
}

void SwMyAppUpdate::setState(bool updating)
{
    clearActionArea();
    stateLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *label = busyLabel(app_state_widget, busy, updating);
    stateLayout->addWidget(label);
    label->show();
    // Unticking also takes the package out of the selection, so a later batch does not pick it up
    // again.
    if (uncheckAndDisable(SerialAppCheckBox_checkBox_2))
        emit enableCheckChanged(false);
}

void SwMyAppUpdate::on_ignore_pushButton_clicked(bool quiet)
{
    // The guard has its own pointer to the page, so releasing it does not touch the row.
    ListReadGuard guard(owner);
    if (mode == 0)
        uninstall(quiet);
    else
        ignoreVersion();
}

void SwMyAppUpdate::uninstall(bool quiet)
{
    qDebug() << "on_ignore_pushButton_clicked::" << "卸载应用";
    AppInfo info;
    fillAppInfo(info);
    // A quiet removal still asks when it would take other packages along
    // or remove another architecture's copy.
    RemovalQuestion::planThenAsk(this, {info}, [this, info, quiet](const QList<RemovalPlan> &plans,
                                                                   const QStringList &others) {
        // Taken anew, so the callback does not rely on the click handler's guard still being held.
        ListReadGuard guard(owner);
        // value(0) yields a default plan instead of failing when the list is empty.
        const RemovalPlan plan = plans.value(0);
        const QString question = RemovalQuestion::forApp(info.name, plan.targetName(), others);
        const bool otherCopy = plan.targetName() != info.pkgName;
        if ((!quiet || !others.isEmpty() || otherCopy) && !confirmUninstall(this, question, QString()))
            return;
        QPointer<SwMyAppUpdate> self(this);
        taskManager->removePackages({info}, {plan});
        if (self)
            setState(false);
    });
}

void SwMyAppUpdate::ignoreVersion()
{
    qDebug() << "on_ignore_pushButton_clicked::" << "忽略应用";
    QPointer<SwMyAppUpdate> self(this);
    ignoreOfferedVersion(this, model.packageName, model.nv);
    // Sent after a failure too. The click handler still holds the read lock, so the page's reload
    // is put off by 200 ms instead of deleting this row under its own handler.
    if (self)
        emit sigVersionIgnoreFinished();
}

void SwMyAppUpdate::on_appAction_pushButton_clicked()
{
    ListReadGuard guard(owner);
    if (mode == 0) {
        qDebug() << "on_ignore_pushButton_clicked::" << "打开应用";
        launchInstalledApp(model.packageName, appAction_pushButton);
        return;
    }
    qDebug() << "on_ignore_pushButton_clicked::" << "更新应用";
    AppInfo info;
    fillAppInfo(info);
    QPointer<SwMyAppUpdate> self(this);
    taskManager->upgradePackage(info);
    if (self)
        setState(true);
}

void SwMyAppUpdate::on_SerialAppDetail_pushButton_2_clicked()
{
    // Carries the software id, not the package name.
    emit sigGoToDetailPage(QString::number(model.softwareId));
}

void SwMyAppUpdate::quietRemove()
{
    // In mode 1 the same click would ignore the offered version rather than remove.
    if (mode != 1)
        on_ignore_pushButton_clicked(true);
}

void SwMyAppUpdate::quietUpdate()
{
    // In mode 0 the same click would open the application.
    if (mode != 0)
        on_appAction_pushButton_clicked();
}

bool SwMyAppUpdate::isChecked() const
{
    return SerialAppCheckBox_checkBox_2->checkState() != Qt::Unchecked;
}
