/*
 * Draws one task row from two sources: setTaskInfo(), called during a window rebuild, and the task
 * manager's reports arriving in onDataChanged(). Both end in setState(), which updates the present
 * face in place where it can and otherwise empties the action area with clearActionArea() and lets
 * a fill function build the next one. A report that the task has finished draws nothing; it emits
 * stateChaned() and the new face comes back through setTaskInfo(). Click handlers first take the
 * window's list lock for reading, so a rebuild they cause waits until they have returned.
 */
#include "client/pages/taskwindow/tasklistform.h"
#include "ui_tasklistform.h"

#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/taskmanagerform.h"
#include "client/pages/taskwindow/taskrowsupport.h"
#include "client/widgets/applaunch.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/removalquestion.h"
#include "client/widgets/ringprocessbutton.h"
#include "client/widgets/cusqdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QReadLocker>

using namespace TaskRowSupport;

namespace {

// The icon shows what a click will do, not the present state: a running download carries
// PauseIcon, a paused one ContinueIcon.
const char *const PauseIcon = ":/image/new_download_pause-icon.png";
const char *const ContinueIcon = ":/image/new_download_continue-icon.png";

} // namespace

// One sheet for every row, parsed once: a sheet of each row's own would be
// parsed, and its pictures loaded, once per row and rebuild.
QString TaskListForm::rowStyleSheet()
{
    // The selectors for the ring, the delete button and the status label match object names set in
    // fillDownloading() and newStatusLabel(); a name changed in one place only loses its style
    // without any error.
    return QStringLiteral(
        "#app_state_widget, #app_state_widget * { margin: 0px; }"
        "QPushButton#app_status_pushButton { background: #F0F0F0; }"
        "#spiter_line { background: #E9E9E9; }"
        "QLabel#taskStatus_label { font-size: 13px; color: #888888 }"
        "QPushButton#taskDelete_pushButton { image: url(:/image/new_download_delete-icon.png);"
        " min-width: 22px; max-width: 22px; min-height: 22px; max-height: 22px;"
        " background: #F0F0F0; border-radius: 11px; }"
        "QPushButton#taskRing_pushButton { min-width: 22px; max-width: 22px; min-height: 22px;"
        " max-height: 22px; background: #FFFFFF; border: 1px solid #F0F0F0; border-radius: 11px; }");
}

TaskListForm::TaskListForm(TaskManagerForm *owner, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TaskListForm)
    , m_owner(owner)
    , m_taskManager(TaskManager::instance())
{
    ui->setupUi(this);
    connect(m_taskManager, &TaskManager::dataChanged, this, &TaskListForm::onDataChanged);
}

TaskListForm::~TaskListForm()
{
    detach();
    delete ui;
}

// The window also calls this when it retires a row, which then lives on hidden until its deferred
// deletion. The destructor's second call finds nothing left to disconnect, which is harmless.
void TaskListForm::detach()
{
    disconnect(m_taskManager, nullptr, this, nullptr);
}

QString TaskListForm::ringIconPath() const
{
    return m_ring ? m_ring->iconPath() : QString();
}

void TaskListForm::setTaskInfo(const QString &icon, const QString &name, const QString &size,
                               int state, const QString &pkgName, int progress, qulonglong cps,
                               int errorCode, int method)
{
    // Must be compared before m_pkgName is overwritten. Without the reset, a row going from one
    // installed package to another with equal state, method and error code would count as
    // unchanged and keep the first package's open button or label.
    if (pkgName != m_pkgName)
        m_display = -1; // a reused row shows its new task's face afresh
    m_pkgName = pkgName;
    m_name = name;
    m_method = method;
    ui->taskItemDetail_pushButton->setToolTip(plainToolTip(name));
    ui->taskItemDetail_pushButton->setInfo(icon, name, size);
    // setState() takes method before errorCode, the reverse of this function's own order; both are
    // int, so the compiler would not notice a swap.
    setState(displayState(0, state), state, state == TaskWaiting, state == TaskPaused, progress, cps,
             method, errorCode);
}

void TaskListForm::setFailureReason(const QString &words)
{
    // Only fillFinished() stores a state here, and clearActionArea() resets it to -1, so a
    // downloading or busy face ends up with an empty tool tip.
    const int state = m_finishedFace.state;
    const bool failed = state == TaskInstallFailed || state == TaskRemoveFailed || state == TaskUpgradeFailed;
    const QString what = state == TaskRemoveFailed ? QStringLiteral("卸载失败") : QStringLiteral("安装失败");
    ui->taskListItem_progress_label->setToolTip(
        failed && !words.isEmpty() ? plainToolTip(what + QStringLiteral("：") + words) : QString());
}

void TaskListForm::setNarrow()
{
    ui->hotAppContet_widget->setFixedWidth(166);
    ui->progress_widget->setFixedWidth(50);
    ui->appDetail_widget->setFixedWidth(125);
    ui->state_horizontalSpacer->changeSize(1, 20, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A spacer's changed size takes effect only after its layout has been invalidated.
    ui->appDesc_horizontalLayout->invalidate();
}

void TaskListForm::setState(int display, int state, bool waiting, bool paused, int progress,
                            qulonglong cps, int method, int errorCode)
{
    // Progress reports come often, so an unchanged display keeps its widgets and only its figures
    // change. The pointer checks make sure the widgets to be updated still exist; if not, the face
    // is built again below.
    if (display == m_display) {
        if (display == Downloading && m_ring) {
            updateSameDisplay(waiting, paused, progress, cps);
            return;
        }
        if (display == Installing && m_statusLabel) {
            showPercent(progress);
            ui->taskItemDetail_pushButton->setSpeed(0, false);
            return;
        }
        ui->taskItemDetail_pushButton->setSpeed(0, false);
        if (display <= Installed && m_finishedFace == FinishedFace{state, method, errorCode})
            return;
    }
    // Recorded before the early return, so a display beyond Uninstalling leaves the old widgets
    // standing, yet the next drawable display still differs from m_display and builds its face.
    m_display = display;
    if (display > Uninstalling)
        return;
    clearActionArea();
    if (display == Downloading)
        fillDownloading(paused, progress);
    else if (display == Installing)
        fillBusyLabel(QStringLiteral("安装中..."), progress);
    else if (display == Uninstalling)
        fillBusyLabel(QStringLiteral("卸载中..."), progress);
    else
        fillFinished(display, state, method, errorCode);
}

void TaskListForm::updateSameDisplay(bool waiting, bool paused, int progress, qulonglong cps)
{
    // A waiting or paused report leaves the percent alone: a download paused at 42 goes on showing
    // 42%, whatever progress the report carries.
    if (!waiting && !paused) {
        m_ring->setProgress(progress);
        showPercent(progress);
        ui->taskItemDetail_pushButton->setSpeed(cps, true);
    }
    if (paused != m_paused)
        setRingPaused(paused);
}

void TaskListForm::clearActionArea()
{
    // Only the form's action button is used again; the ring, the delete
    // button and the labels of earlier faces go, so that a row that changes
    // its face often does not pile up hidden widgets.
    QLayout *old = ui->app_state_widget->layout();
    while (QLayoutItem *item = old ? old->takeAt(0) : nullptr) {
        QWidget *w = item->widget();
        delete item;
        if (!w)
            continue;
        hideFace(w);
        // Deferred because a report may arrive synchronously while the ring or delete button is
        // still emitting clicked(); deleting the button at once would destroy the sender in the
        // middle of its signal.
        if (w != ui->app_status_pushButton)
            w->deleteLater();
    }
    // QWidget::setLayout() refuses a new layout while an old one is installed, so the old one has
    // to go before a fill function runs. The very first time it may be null, which delete accepts.
    delete old;
    // The action button outlives its face. Left connected, it would gather one handler per
    // finished face, and a single click would run them all, each with its own old state.
    disconnect(m_actionConnection);
    m_finishedFace = {};
    ++m_face;
    m_ring = nullptr;
    m_statusLabel = nullptr;
}

void TaskListForm::fillDownloading(bool paused, int progress)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *remove = new CusPushButton(ui->app_state_widget);
    remove->setObjectName(QStringLiteral("taskDelete_pushButton"));
    m_ring = new RingProcessButton(ui->app_state_widget);
    m_ring->setObjectName(QStringLiteral("taskRing_pushButton"));
    layout->addWidget(remove);
    layout->addWidget(m_ring);
    setRingPaused(paused);
    connect(m_ring.data(), &QPushButton::clicked, this, &TaskListForm::onRingClicked,
            Qt::DirectConnection);
    connect(remove, &QPushButton::clicked, this, &TaskListForm::onDeleteClicked,
            Qt::DirectConnection);
    m_ring->setProgress(progress);
    showPercent(progress);
    ui->app_state_widget->setLayout(layout);
}

void TaskListForm::fillBusyLabel(const QString &text, int progress)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    m_statusLabel = newStatusLabel(text);
    layout->addWidget(m_statusLabel);
    showPercent(progress);
    ui->app_state_widget->setLayout(layout);
}

void TaskListForm::fillFinished(int display, int state, int method, int errorCode)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    // Installed before the button is set up, since showNothingToOpen() adds its label through
    // app_state_widget's layout().
    ui->app_state_widget->setLayout(layout);
    QPushButton *action = ui->app_status_pushButton;
    QLabel *percent = ui->taskListItem_progress_label;
    layout->addWidget(action);
    percent->hide();
    if (display == Installed) {
        action->setText(QStringLiteral("打开"));
        if (method == 3)
            showNothingToOpen();
        else
            showOpenUnlessDriver();
    } else {
        action->setText(state == TaskRemoved ? QStringLiteral("安装") : QStringLiteral("重试"));
        // An earlier installed face may have hidden the button explicitly, and a layout does not
        // show such a widget again by itself.
        action->show();
        const QString reason = resultText(state, errorCode);
        if (!reason.isEmpty()) {
            percent->setText(reason);
            percent->adjustSize();
            percent->show();
        }
    }
    m_finishedFace = {state, method, errorCode};
    // The state is captured by value, so a click acts on the state this face was drawn for.
    m_actionConnection = connect(action, &QPushButton::clicked, this,
                                 [this, state] { onActionClicked(state); }, Qt::DirectConnection);
}

// A driver opens nothing either; whether the package is one is read off the
// GUI thread, and until then the row offers no action.
void TaskListForm::showOpenUnlessDriver()
{
    ui->app_status_pushButton->hide();
    // Example: asked at face 4, the row is given another task and clearActionArea() makes it 5;
    // the answer still carries 4, differs from m_face and is dropped.
    const quint64 face = m_face;
    m_taskManager->isDriverPackage(m_pkgName, this, [this, face](bool driver) {
        if (face != m_face)
            return;
        if (driver)
            showNothingToOpen();
        else
            ui->app_status_pushButton->show();
    });
}

void TaskListForm::showNothingToOpen()
{
    ui->app_status_pushButton->hide();
    m_statusLabel = newStatusLabel(QStringLiteral("已安装"));
    ui->app_state_widget->layout()->addWidget(m_statusLabel);
}

QLabel *TaskListForm::newStatusLabel(const QString &text)
{
    auto *label = new QLabel(text, ui->app_state_widget);
    label->setObjectName(QStringLiteral("taskStatus_label"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

void TaskListForm::showPercent(int progress)
{
    // Only %1 is a place marker; the last percent sign stays as it is, so 42 gives "42%".
    ui->taskListItem_progress_label->setText(QStringLiteral("%1%").arg(progress));
    ui->taskListItem_progress_label->show();
}

// A paused download says so in place of its speed, which is no longer true;
// on resuming the next progress report shows the speed again.
void TaskListForm::setRingPaused(bool paused)
{
    m_paused = paused;
    if (m_ring)
        m_ring->setIcon(QString::fromLatin1(paused ? ContinueIcon : PauseIcon));
    if (paused)
        ui->taskItemDetail_pushButton->showPaused();
    else
        ui->taskItemDetail_pushButton->setSpeed(0, false);
}

bool TaskListForm::resume()
{
    APP_INFO info;
    info.pkgName = m_pkgName;
    // On refusal the ring stays paused, so the user can click it again.
    if (!requestInstallOrWait(info))
        return false;
    setRingPaused(false);
    return true;
}

void TaskListForm::onDataChanged(const QString &pkgName, int state, int progress, qulonglong cps)
{
    // Every row hears every report; only its own package takes the lock.
    if (pkgName != m_pkgName)
        return;
    // A row without an owner passes null, and QReadLocker then locks nothing.
    QReadLocker locker(m_owner ? m_owner->listLock() : nullptr);
    const int display = displayState(0, state);
    if (display == NotInstalled || display == Installed)
        emit stateChaned();
    else
        setState(display, state, state == TaskWaiting, state == TaskPaused, progress, cps,
                 m_method, 0);
}

void TaskListForm::onRingClicked()
{
    QReadLocker locker(m_owner ? m_owner->listLock() : nullptr);
    if (m_paused) {
        resume();
    } else {
        m_taskManager->pauseTask(m_pkgName);
        setRingPaused(true);
    }
}

void TaskListForm::onDeleteClicked()
{
    QReadLocker locker(m_owner ? m_owner->listLock() : nullptr);
    m_taskManager->cancelTask(m_pkgName);
}

void TaskListForm::onActionClicked(int state)
{
    QReadLocker locker(m_owner ? m_owner->listLock() : nullptr);
    // Any display but NotInstalled means the button offers to open the app. Otherwise the drawn
    // state decides: TaskRemoveFailed repeats the removal, while the rest, TaskRemoved included,
    // ask for an install.
    if (m_display != NotInstalled) {
        launchInstalledApp(m_pkgName, ui->app_status_pushButton);
        return;
    }
    APP_INFO info;
    info.pkgName = m_pkgName;
    info.name = m_name;
    if (state == TaskRemoveFailed) {
        removeAgain(info);
        return;
    } else if (!requestInstallOrWait(info)) {
        return;
    }
    emit stateChaned();
}

// The removal again is planned anew and asked again, as the first one was:
// nothing goes without a question. A package that is no longer installed
// (another program removed it meanwhile) has nothing left to remove: its
// task ends as removed.
void TaskListForm::removeAgain(const AppInfo &info)
{
    // Both callbacks copy info, because by the time they run a rebuild may have given this row
    // another package, and take the lock themselves, because onActionClicked() may have released
    // its own.
    const auto whenGone = [this, info] {
        QReadLocker locker(m_owner ? m_owner->listLock() : nullptr);
        m_taskManager->endGoneRemoval(info);
        emit stateChaned();
    };
    RemovalQuestion::planThenAsk(this, {info}, [this, info](const QList<RemovalPlan> &plans,
                                                            const QStringList &others) {
        const RemovalPlan plan = plans.value(0);
        // The dialog runs an event loop in which the row can be deleted, so self is checked before
        // any member is touched, m_owner included.
        QPointer<TaskListForm> self(this);
        const int answer = execGuardedDialog(
            2, QStringLiteral("提示"), RemovalQuestion::forApp(info.name, plan.targetName(), others),
            QString(), {}, this);
        if (!self || answer != QDialog::Accepted)
            return;
        QReadLocker locker(m_owner ? m_owner->listLock() : nullptr);
        m_taskManager->removePackages({info}, {plan});
        m_taskManager->emitRemoveAgain(info.pkgName);
        emit stateChaned();
    }, whenGone);
}

void TaskListForm::setPausedChecked(bool paused)
{
    // Rows already in the wanted state are skipped: with five downloads of which two are paused,
    // pausing all calls pauseTask() three times. No lock is taken here, as the window's click
    // handler holds it around the whole loop.
    if (m_display != Downloading || paused == m_paused)
        return;
    if (paused) {
        m_taskManager->pauseTask(m_pkgName);
    } else {
        APP_INFO info;
        info.pkgName = m_pkgName;
        m_taskManager->installPackage(info);
    }
    setRingPaused(paused);
}
