/*
 * Shows one driver as a row of the "My apps" page and lets the user uninstall, update or ignore
 * it, alone or as part of a batch. The row is built empty, then setData() fills it and picks the
 * buttons for its mode: 0 for an installed driver, 1 for an offered update. Button handlers hold
 * the page's list lock and hand the work to the task manager, whose signals come back to the row
 * by package name. Once a task is known, setBusyStatus() swaps the buttons for a label, so
 * setData() has to come before that.
 */
#include "client/pages/myapps/swmydrvupdate.h"

#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/pages/myapps/myapprowparts.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/removalquestion.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const QString kDriverDetail = QStringLiteral("点击确认后该驱动关联设备均会卸载");
// The package column: the name, then a gap before the date.
const int kPackageWidth = 216;
const int kPackageGap = 12;

} // namespace

using namespace MyAppRow;

// The page may be null as far as the check state goes: setData() then leaves the box unchecked.
// Until setData() runs, the model is empty and the row stands for no package.
SwMyDrvUpdate::SwMyDrvUpdate(SwMyAppW *page, QWidget *parent)
    : QWidget(parent)
    , owner(page)
    , taskManager(TaskManager::instance())
{
    // Has to come first, because the connections below use the widgets it creates.
    buildForm();
    // stateChanged also fires when code changes the box, as setData() does when it restores a
    // selection; clicked fires only for the user's own click.
    connect(SerialDrvCheckBox_checkBox, &QCheckBox::stateChanged, this, &SwMyDrvUpdate::onCheckChanged);
    connect(SerialDrvCheckBox_checkBox, &QCheckBox::clicked, this,
            &SwMyDrvUpdate::on_SerialDrvCheckBox_checkBox_clicked);
    connect(taskManager, &TaskManager::removeAgain, this, [this](const QString &pkgName) {
        if (pkgName == model.package_name)
            setBusyStatus(false);
    });
    // The driver row follows every report of its task, progress included.
    connect(taskManager, &TaskManager::dataChanged, this,
            [this](const QString &pkgName, int, int, qulonglong) {
                // A row not yet filled has an empty package name, and the first test keeps a
                // report with an empty name from matching it.
                if (!model.package_name.isEmpty() && pkgName == model.package_name)
                    setBusyStatus(mode == 1);
            });
    // The lambda fixes quiet to false; connected directly, the button's own checked flag would be
    // passed as quiet.
    connect(ignore_pushButton, &QPushButton::clicked, this, [this] { on_ignore_pushButton_clicked(false); });
    connect(drvAction_pushButton, &QPushButton::clicked, this, &SwMyDrvUpdate::on_drvAction_pushButton_clicked);
}

SwMyDrvUpdate::~SwMyDrvUpdate() = default;

void SwMyDrvUpdate::buildForm()
{
    setObjectName(QStringLiteral("SwMyDrvUpdate"));
    QWidget *cells = rowFrame(this);
    // The columns line up with the application rows': the package name takes
    // the width of their size and version columns, so whole package names
    // show and drivers that differ only at the end can be told apart; the
    // date starts where theirs does, a gap after the name.
    const ContentBlock content = contentBlock(cells, "SerialDrvContet_widget", 316, "SerialDrvCheckBox_checkBox",
                                              "SerialDrvDetail_pushButton", 230);
    SerialDrvCheckBox_checkBox = content.checkBox;
    SerialDrvDetail_pushButton = content.infoButton;

    QWidget *star = namedBox(cells, "drvStar_widget");
    star->setFixedSize(335, 58);
    // Name, gap and date take at most 216 + 12 + 100 = 328 of the 335 pixels, and the stretch at
    // the end takes up what is left.
    star->setStyleSheet(QStringLiteral("font-size:12px;\ncolor:#888888;"));
    QHBoxLayout *starRow = tightRow(star);
    drvPackage_lable = new ElidedLabel(QStringLiteral("deb"), star);
    drvPackage_lable->setObjectName(QStringLiteral("drvPackage_lable"));
    drvPackage_lable->setFixedWidth(kPackageWidth);
    installTim_lable = new QLabel(QStringLiteral("2020-08-25"), star);
    installTim_lable->setObjectName(QStringLiteral("installTim_lable"));
    installTim_lable->setTextFormat(Qt::PlainText);
    installTim_lable->setMaximumWidth(100);
    // The cast gives both list entries the type QLabel *, which the braced list needs to deduce
    // one element type.
    for (QLabel *label : {static_cast<QLabel *>(drvPackage_lable), installTim_lable})
        label->setStyleSheet(QStringLiteral("font-size:13px;"));
    starRow->addWidget(drvPackage_lable);
    starRow->addSpacing(kPackageGap);
    starRow->addWidget(installTim_lable);
    starRow->addStretch();
    cells->layout()->addWidget(star);

    drv_state_widget = stateArea(cells, "drv_state_widget");
    QHBoxLayout *stateRow = tightRow(drv_state_widget);
    ignore_pushButton = stateButton(drv_state_widget, "ignore_pushButton", QStringLiteral("卸载"));
    drvAction_pushButton = stateButton(drv_state_widget, "drvAction_pushButton", QStringLiteral("打开"));
    // Kept in a member because setData() changes its width per mode. The layout owns it once
    // added, until setBusyStatus() takes the layout apart.
    actionSpacer = new QSpacerItem(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    stateRow->addWidget(ignore_pushButton);
    stateRow->addItem(actionSpacer);
    stateRow->addWidget(drvAction_pushButton);
    cells->layout()->addWidget(drv_state_widget);
}

// rowMode is the row's own 0 or 1, not the page's Mode, where the driver modes are 2 and 3. Call
// this before the row turns busy, since it resizes actionSpacer, which setBusyStatus() deletes.
void SwMyDrvUpdate::setData(const DriverModel &record, int rowMode)
{
    // Stored before the box is set below: a change of the box runs onCheckChanged() at once, which
    // reads the model to describe this driver.
    model = record;
    mode = rowMode;
    SerialDrvCheckBox_checkBox->setChecked(owner && owner->isItemChecked(model.package_name));
    SerialDrvDetail_pushButton->setHandCursorDisabled(true);
    SerialDrvDetail_pushButton->setInfo(iconFor(model.package_name, model.iconPath),
                                        model.drive_name, summary(model.descript));
    setPlainToolTip(SerialDrvDetail_pushButton, model.drive_name);
    showPlainWithTip(drvPackage_lable, model.package_name);
    installTim_lable->setText(installDate(model.installedtime));
    if (mode == 0) {
        ignore_pushButton->setText(QStringLiteral("卸载"));
        drvAction_pushButton->hide();
        actionSpacer->changeSize(55, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    } else {
        ignore_pushButton->setText(QString());
        drvAction_pushButton->setText(QStringLiteral("更新"));
        drvAction_pushButton->show();
        actionSpacer->changeSize(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    }
    // A layout does not notice changeSize() on a spacer by itself, so it must be invalidated to
    // use the new width.
    drv_state_widget->layout()->invalidate();
    // A task may already be running when the row is created, for example after a reload, so its
    // state is asked for here instead of waiting for the next signal.
    int installed = 0, state = 0;
    taskManager->getTaskStatus(model.package_name, &installed, &state);
    if (state == TaskUpgrading)
        setBusyStatus(true);
    else if (state == TaskRemoving)
        setBusyStatus(false);
}

void SwMyDrvUpdate::setIgnoreButtonStyle()
{
    styleIgnoreButton(ignore_pushButton);
}

// The one place where the model becomes an AppInfo, used for selection, uninstall and update
// alike, so the three describe the driver the same way.
void SwMyDrvUpdate::fillAppInfo(AppInfo &info) const
{
    info.id = QString::number(model.id);
    info.name = model.drive_name;
    info.pkgName = model.package_name;
    info.iconPath = iconFor(model.package_name, model.iconPath);
    info.summary = model.descript;
    info.size = int(model.size);
}

void SwMyDrvUpdate::onCheckChanged(int state)
{
    AppInfo info;
    fillAppInfo(info);
    // The second argument is the driver's display name; the package name travels inside info.
    emit checkStateChanged(state != Qt::Unchecked, model.drive_name, info);
}

void SwMyDrvUpdate::on_SerialDrvCheckBox_checkBox_clicked(bool checked)
{
    if (SerialDrvCheckBox_checkBox->isEnabled())
        SerialDrvCheckBox_checkBox->setChecked(checked);
}

// The first report replaces the action area by a centred label; later
// reports only change its text, so the row's widgets stay the same however
// many reports arrive. The buttons stay hidden children of the row.
void SwMyDrvUpdate::setBusyStatus(bool updating)
{
    // Worked out before busyLabel() runs, so it tells whether an earlier report already put the
    // label in the layout.
    const bool shown = busy && drv_state_widget->layout() && drv_state_widget->layout()->indexOf(busy) >= 0;
    QLabel *label = busyLabel(drv_state_widget, busy, updating);
    if (!shown) {
        QLayout *old = drv_state_widget->layout();
        // takeAt() hands each item over to the caller. Deleting an item does not delete its
        // widget, so the buttons outlive the layout. The spacer is left out here and deleted once
        // after the loop.
        while (QLayoutItem *item = old->takeAt(0)) {
            if (QWidget *w = item->widget())
                hideFace(w);
            if (item != actionSpacer)
                delete item;
        }
        delete actionSpacer;
        actionSpacer = nullptr;
        // A widget can have only one layout, so the old one must be gone before tightRow()
        // installs the new one.
        delete old;
        QHBoxLayout *centred = tightRow(drv_state_widget);
        centred->addStretch();
        centred->addWidget(label);
        centred->addStretch();
        label->show();
    }
    if (uncheckAndDisable(SerialDrvCheckBox_checkBox))
        emit enableCheckChanged(false);
}

// The same button uninstalls in mode 0 and ignores the offered version otherwise; quiet matters
// only for the uninstall.
void SwMyDrvUpdate::on_ignore_pushButton_clicked(bool quiet)
{
    ListReadGuard guard(owner);
    if (mode == 0)
        uninstall(quiet);
    else
        ignoreVersion();
}

void SwMyDrvUpdate::uninstall(bool quiet)
{
    qDebug() << "on_ignore_pushButton_clicked::" << "卸载驱动";
    AppInfo info;
    fillAppInfo(info);
    const QString driverName = model.drive_name;
    // A quiet removal still asks when it would take other packages along
    // or remove another architecture's copy.
    RemovalQuestion::planThenAsk(this, {info}, [this, info, driverName, quiet](
                                                   const QList<RemovalPlan> &plans, const QStringList &others) {
        // The callback takes its own guard, so the row stays protected during the question whether
        // or not the caller's guard is still held.
        ListReadGuard guard(owner);
        // One driver was passed in, so the first plan is its plan; value(0) gives a default plan
        // if the list is empty.
        const RemovalPlan plan = plans.value(0);
        const QString question = RemovalQuestion::forDriver(driverName, plan.targetName(), others);
        const bool otherCopy = plan.targetName() != info.pkgName;
        // With quiet set, no other packages and a target equal to the package name, nothing is
        // asked; one entry in others is enough to bring the question back.
        if ((!quiet || !others.isEmpty() || otherCopy) && !confirmUninstall(this, question, kDriverDetail))
            return;
        // The row could be destroyed while the call runs. QPointer turns null in that case, so no
        // member is touched afterwards.
        QPointer<SwMyDrvUpdate> self(this);
        taskManager->removePackages({info}, {plan});
        if (self)
            setBusyStatus(false);
    });
}

void SwMyDrvUpdate::ignoreVersion()
{
    qDebug() << "on_ignore_pushButton_clicked::" << "忽略应用";
    QPointer<SwMyDrvUpdate> self(this);
    ignoreOfferedVersion(this, model.package_name, model.nv);
    if (self)
        emit sigVersionIgnoreFinished();
}

void SwMyDrvUpdate::on_drvAction_pushButton_clicked()
{
    if (mode != 1)
        return;
    ListReadGuard guard(owner);
    qDebug() << "on_ignore_pushButton_clicked::" << "更新应用";
    AppInfo info;
    fillAppInfo(info);
    QPointer<SwMyDrvUpdate> self(this);
    taskManager->upgradePackage(info);
    if (self)
        setBusyStatus(true);
}

// Does nothing in mode 1, where the shared handler would ignore the offered version instead of
// removing the driver.
void SwMyDrvUpdate::quietRemove()
{
    if (mode != 1)
        on_ignore_pushButton_clicked(true);
}

void SwMyDrvUpdate::quietUpdate()
{
    if (mode != 0)
        on_drvAction_pushButton_clicked();
}

// A partly checked box counts as checked, the same test that onCheckChanged() reports to the page.
bool SwMyDrvUpdate::isChecked() const
{
    return SerialDrvCheckBox_checkBox->checkState() != Qt::Unchecked;
}
