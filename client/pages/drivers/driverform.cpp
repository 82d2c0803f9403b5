/*
 * Builds one driver row and keeps its state area in step with the package's task. setInfo stores
 * the driver, points the follower at its package and draws the current state; after that the
 * follower's taskChanged signal drives setState, which refills the state area or, during a
 * download, only updates the ring. Clicks on the ring and the delete button go to TaskManager and
 * change the row at once, without waiting for the follower. setInfo has to come first: buildForm
 * leaves the install button hidden and there is no package to act on.
 */
#include "client/pages/drivers/driverform.h"

#include "client/database/packagename.h"
#include "client/package/brokenfixer.h"
#include "client/package/taskmanager.h"
#include "client/widgets/applaunch.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/ringprocessbutton.h"
#include "client/widgets/taskfollower.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kPauseIcon = QStringLiteral(":/image/new_download_pause-icon.png");
const QString kContinueIcon = QStringLiteral(":/image/new_download_continue-icon.png");
const QString kLabelStyle = QStringLiteral("QLabel { font-size: 13px; color: #888888 }");
// The selectors match the object names given in addDownloadControls; a button renamed there loses
// its size and look.
const char kAreaStyle[] =
    "QPushButton#delete_pushButton{image:url(:/image/new_download_delete-icon.png);min-width:22px;"
    "max-width:22px;min-height:22px;max-height:22px;background: #F0F0F0;border-radius: 11px;}"
    "QPushButton#ring_pushButton{min-width:22px;max-width:22px;min-height:22px;max-height:22px;"
    "background: #FFFFFF;border:1px solid #F0F0F0;border-radius: 11px;}";

QHBoxLayout *tightRow(QWidget *owner)
{
    auto *row = new QHBoxLayout(owner);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

QWidget *namedBox(QWidget *parent, const QString &name)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    return box;
}

} // namespace

DriverForm::DriverForm(QWidget *parent)
    : QWidget(parent)
    , follower(new TaskFollower(this))
{
    appInfo.method = -1;
    TaskManager::instance();
    buildForm();
    // The follower reports only the task, so 0 stands in for the installed flag; setInfo passes
    // the one TaskManager gives. Waiting and paused go along separately because setState needs
    // them for the ring's icon and progress.
    connect(follower, &TaskFollower::taskChanged, this, [this](int state, int progress, qulonglong) {
        setState(displayState(0, state), state == TaskWaiting, state == TaskPaused, progress);
    });
}

DriverForm::~DriverForm() = default;

// The sizes add up: 530 for the driver and 250 for the details make the minimum width of 780, and
// 58 plus the 1 pixel line make the height of 59. Change one part and its total has to follow.
void DriverForm::buildForm()
{
    setObjectName(QStringLiteral("DriverForm"));
    setMinimumSize(780, 59);
    setMaximumHeight(59);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    // As wide as the page gives: the name on the left, the stars and the
    // action at the right edge.
    QWidget *top = namedBox(this, QStringLiteral("top_widget"));
    top->setMinimumSize(780, 58);
    top->setMaximumHeight(58);
    QHBoxLayout *topRow = tightRow(top);
    QWidget *content = namedBox(top, QStringLiteral("driverContet_widget"));
    content->setMinimumSize(530, 58);
    driverDetail_pushButton = new CusHotAppInfo(content);
    driverDetail_pushButton->setObjectName(QStringLiteral("driverDetail_pushButton"));
    driverDetail_pushButton->setFixedSize(530, 58);
    QHBoxLayout *contentRow = tightRow(content);
    contentRow->addWidget(driverDetail_pushButton);
    contentRow->addStretch();
    topRow->addWidget(content);

    QWidget *detail = namedBox(top, QStringLiteral("drvDetail_widget"));
    detail->setFixedSize(250, 58);
    QWidget *desc = namedBox(detail, QStringLiteral("drvDesc_widget"));
    desc->setFixedSize(250, 58);
    auto *detailColumn = new QVBoxLayout(detail);
    detailColumn->setSpacing(0);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->addWidget(desc);
    QHBoxLayout *descRow = tightRow(desc);
    descRow->addSpacing(30);
    drvStar_widget = namedBox(desc, QStringLiteral("drvStar_widget"));
    drvStar_widget->setFixedSize(70, 58);
    descRow->addWidget(drvStar_widget);
    descRow->addSpacing(80);
    drv_state_widget = namedBox(desc, QStringLiteral("drv_state_widget"));
    drv_state_widget->setFixedSize(60, 58);
    drv_state_widget->setStyleSheet(QString::fromLatin1(kAreaStyle));
    descRow->addWidget(drv_state_widget);
    descRow->addSpacing(0);
    topRow->addWidget(detail);
    column->addWidget(top);

    drvAction_pushButton = new CusPushButton(drv_state_widget);
    drvAction_pushButton->setObjectName(QStringLiteral("drvAction_pushButton"));
    drvAction_pushButton->setFixedSize(60, 20);
    drvAction_pushButton->setStyleSheet(QStringLiteral("    background: #F0F0F0;"));
    drvAction_pushButton->setText(QStringLiteral("安装"));
    // No action until the card has its driver.
    drvAction_pushButton->hide();
    auto *grid = new QGridLayout(drv_state_widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(drvAction_pushButton, 0, 0);
    connect(drvAction_pushButton, &QPushButton::clicked, this, &DriverForm::on_drvAction_pushButton_clicked);

    QWidget *lineRow = namedBox(this, QStringLiteral("widget"));
    lineRow->setMinimumSize(780, 1);
    lineRow->setMaximumHeight(1);
    QHBoxLayout *lineLayout = tightRow(lineRow);
    lineLayout->addSpacing(47);
    spiter_line = new QFrame(lineRow);
    spiter_line->setObjectName(QStringLiteral("spiter_line"));
    spiter_line->setMinimumSize(730, 1);
    spiter_line->setFrameShape(QFrame::HLine);
    spiter_line->setFrameShadow(QFrame::Sunken);
    spiter_line->setStyleSheet(QStringLiteral("background: #E9E9E9;"));
    lineLayout->addWidget(spiter_line);
    column->addWidget(lineRow);
}

// May be called again for another driver: the click handlers read appInfo when clicked, so
// controls already drawn act on the new package. Going from one downloading package to another
// even keeps the ring, as currentState is not reset for a valid name.
void DriverForm::setInfo(const QString &iconPath, const QString &name, const QString &summary, int star,
                         int status, int size, const QString &pkgName, const QString &id)
{
    appInfo.name = name;
    appInfo.pkgName = pkgName;
    appInfo.summary = summary;
    appInfo.star = star;
    appInfo.status = status;
    appInfo.iconPath = iconPath;
    appInfo.size = size;
    appInfo.id = id;
    driverDetail_pushButton->setHandCursorDisabled(true);
    driverDetail_pushButton->setInfo(iconPath, name, summary);
    fillStarRow(drvStar_widget, star);
    // A name that is no package name never reaches the task manager, and
    // the card offers no action for it.
    if (!isValidPackageName(pkgName)) {
        follower->follow(QString());
        clearStateArea();
        currentState = -1;
        return;
    }
    int installed = 0, state = 0, progress = 0;
    follower->follow(pkgName);
    TaskManager::instance()->getTaskStatus(pkgName, &installed, &state);
    TaskManager::instance()->getDownloadProgress(pkgName, &progress);
    setState(displayState(installed, state), state == TaskWaiting, state == TaskPaused, progress);
    appInfo.installed = installed;
    appInfo.state = state;
}

// Rebuilds the area for a new state, but during a download keeps the ring and changes only its
// progress and icon. For example, a report of 40 while running moves the ring to 40; a following
// one with isPaused set leaves it at 40 and swaps the icon.
void DriverForm::setState(int state, bool waiting, bool isPaused, int progress)
{
    if (state == currentState && state == Downloading && ring) {
        if (!isPaused && !waiting)
            ring->setProgress(progress);
        if (isPaused != paused) {
            paused = isPaused;
            ring->setIcon(paused ? kContinueIcon : kPauseIcon);
        }
        return;
    }
    currentState = state;
    // Relies on NotInstalled and Uninstalling being the lowest and highest states that can be
    // drawn. Another value is remembered but leaves the area as it was.
    if (state < NotInstalled || state > Uninstalling)
        return;
    // The old layout has to go first: Qt does not install a second layout on a widget that has
    // one.
    clearStateArea();
    auto *row = new QHBoxLayout(drv_state_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    switch (state) {
    case NotInstalled:
        row->addWidget(drvAction_pushButton);
        drvAction_pushButton->setText(QStringLiteral("安装"));
        drvAction_pushButton->show();
        break;
    case Installed:
        addStateLabel(QStringLiteral("已安装"));
        break;
    case Downloading:
        addDownloadControls(isPaused, progress);
        break;
    case Installing:
        addStateLabel(QStringLiteral("安装中..."));
        break;
    case Uninstalling:
        addStateLabel(QStringLiteral("卸载中..."));
        break;
    }
}

void DriverForm::clearStateArea()
{
    QLayout *old = drv_state_widget->layout();
    if (!old)
        return;
    // takeAt hands over the item but not its widget, so the two are disposed of separately.
    // onDeleteClicked gets here from the clicked signal of a button in this area, so a plain
    // delete of the widget would destroy the sender while it is still emitting.
    while (QLayoutItem *item = old->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The action button is reused; anything else is gone for good.
            if (w == drvAction_pushButton)
                hideFace(w);
            else
                retireFace(w);
        }
        delete item;
    }
    delete old;
    // Otherwise setState could take its short path and update a ring that has left the area.
    ring = nullptr;
}

void DriverForm::addStateLabel(const QString &text)
{
    auto *label = new QLabel(text, drv_state_widget);
    label->setStyleSheet(kLabelStyle);
    drv_state_widget->layout()->addWidget(label);
    label->show();
}

void DriverForm::addDownloadControls(bool isPaused, int progress)
{
    paused = isPaused;
    // The cast relies on setState, which installs a QHBoxLayout just before it calls this.
    auto *row = static_cast<QHBoxLayout *>(drv_state_widget->layout());
    row->setSpacing(10);
    auto *remove = new CusPushButton(drv_state_widget);
    remove->setObjectName(QStringLiteral("delete_pushButton"));
    auto *newRing = new RingProcessButton(drv_state_widget);
    newRing->setObjectName(QStringLiteral("ring_pushButton"));
    newRing->setIcon(paused ? kContinueIcon : kPauseIcon);
    connect(newRing, &QPushButton::clicked, this, &DriverForm::onRingClicked);
    connect(remove, &QPushButton::clicked, this, &DriverForm::onDeleteClicked);
    row->addWidget(remove);
    row->addWidget(newRing);
    remove->show();
    newRing->show();
    ring = newRing;
    newRing->setProgress(progress);
}

// Pauses a running download or resumes a paused one. paused and the icon change here at once, so a
// later report of the same state finds nothing to change. Resuming hands the whole appInfo to
// installPackage.
void DriverForm::onRingClicked()
{
    TaskManager *tm = TaskManager::instance();
    if (!paused) {
        tm->pauseTask(appInfo.pkgName);
        paused = true;
        if (ring)
            ring->setIcon(kContinueIcon);
        return;
    }
    // Tells after installPackage whether the row still exists; if it was deleted during the call,
    // no member may be touched.
    QPointer<DriverForm> self(this);
    // Returning here leaves paused set, so the ring keeps its continue icon and the next click
    // tries again.
    if (isAptUpdateRunning()) {
        showAptUpdateRunning();
        return;
    }
    tm->installPackage(appInfo);
    if (!self)
        return;
    paused = false;
    if (ring)
        ring->setIcon(kPauseIcon);
}

// Draws NotInstalled without waiting for the follower, which also takes both download buttons
// away.
void DriverForm::onDeleteClicked()
{
    QPointer<DriverForm> self(this);
    TaskManager::instance()->cancelTask(appInfo.pkgName);
    if (self)
        setState(NotInstalled, false, false, 0);
}

void DriverForm::hideSplitLine()
{
    spiter_line->hide();
}

// The name is checked again because the slot is public and appInfo may be empty or hold a name
// that setInfo turned down. In other states, such as Installing or -1, a call does nothing.
void DriverForm::on_drvAction_pushButton_clicked()
{
    if (!isValidPackageName(appInfo.pkgName))
        return;
    if (currentState == NotInstalled) {
        requestInstall(appInfo);
    } else if (currentState == Installed) {
        // Drivers start without a terminal; a row without a command starts nothing.
        launchInstalledDriver(appInfo.pkgName, drvAction_pushButton);
    }
}
