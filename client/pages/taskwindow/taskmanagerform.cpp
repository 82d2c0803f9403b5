#include "client/pages/taskwindow/taskmanagerform.h"
#include "ui_taskmanagerform.h"

#include "client/base/translucency.h"
#include "client/package/brokenfixer.h"
#include "client/package/taskmanager.h"
#include "client/pages/taskwindow/tasklistform.h"
#include "client/widgets/cardstate.h"

#include <QLabel>
#include <QPointer>
#include <QReadLocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const EmptyStyle =
    "QLabel{font-family :微软雅黑;font-size:18px;color:#888888;background: #FFFFFF;}";

// Styles of the two tab buttons, selected and not.
const QString RunningSelected = QStringLiteral(
    "QPushButton{background:#007AFF;color:#FFFFFF;border-top-left-radius:8px;"
    "border-bottom-left-radius:8px;border-top-right-radius:0px;border-bottom-right-radius:0px;}");
const QString RunningUnselected = QStringLiteral(
    "QPushButton{background:#F2F2F2;;color:#333333;border-top-left-radius:8px;"
    "border-bottom-left-radius:8px;border-top-right-radius:0px;border-bottom-right-radius:0px;}");
const QString FinishedSelected = QStringLiteral(
    "QPushButton{background:#007AFF;color:#FFFFFF;border-top-right-radius:8px;"
    "border-bottom-right-radius:8px;border-top-left-radius:0px;border-bottom-left-radius:0px;}");
const QString FinishedUnselected = QStringLiteral(
    "QPushButton{background:#F2F2F2;color:#333333;border-top-right-radius:8px;"
    "border-bottom-right-radius:8px;border-top-left-radius:0px;border-bottom-left-radius:0px;}");

QLabel *emptyStateLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QString::fromUtf8(EmptyStyle));
    label->setAlignment(Qt::AlignHCenter);
    label->hide();
    return label;
}

QVBoxLayout *rowsLayout()
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

// Carries the rows of a past rebuild to their deletion, all in one deferred
// deletion: deleteLater's rule holds for all of them (a row whose handler is
// still running outlives it), without an event and a deletion of its own per
// row.
class RowCarrier : public QObject
{
public:
    using QObject::QObject;
    ~RowCarrier() override
    {
        for (const QPointer<QWidget> &row : qAsConst(m_rows))
            delete row.data();
    }
    void add(QWidget *row) { m_rows << row; }

private:
    QList<QPointer<QWidget>> m_rows;
};

TaskManagerForm::TaskManagerForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TaskManagerForm)
    , m_runningLayout(rowsLayout())
    , m_finishedLayout(rowsLayout())
    , m_taskManager(TaskManager::instance())
    , m_emptyPicture(emptyStateLabel(this))
    , m_emptyText(emptyStateLabel(this))
{
    m_emptyPicture->setPixmap(QPixmap(QStringLiteral(":/image/no_download_task_icon.png")));
    m_emptyText->setMinimumWidth(50);
    m_emptyText->setText(QStringLiteral("无下载任务"));
    ui->setupUi(this);
    ui->taskManage_stackedWidget->setStyleSheet(TaskListForm::rowStyleSheet());
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // The popup lies over the white page; without a compositor its rounded
    // panel needs the grey edge to stay apart from it. It has no margin to
    // cast a shadow in.
    Translucency::setUp(this, ui->widget_2, 6, false);
    // Precise, so that a retry never comes before the 200 ms are over.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(200);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, &TaskManagerForm::refreshLater);
    connect(m_taskManager, &TaskManager::dataChanged, this, &TaskManagerForm::onDataChanged);
}

TaskManagerForm::~TaskManagerForm()
{
    // A tab never built never got its layout installed.
    for (QLayout *layout : {static_cast<QLayout *>(m_runningLayout), static_cast<QLayout *>(m_finishedLayout)}) {
        if (!layout->parent())
            delete layout;
    }
    delete ui;
}

void TaskManagerForm::showEvent(QShowEvent *event)
{
    showTab(false);
    QWidget::showEvent(event);
}

void TaskManagerForm::closeEvent(QCloseEvent *event)
{
    emit taskManagerFormClosed();
    QWidget::closeEvent(event);
}

void TaskManagerForm::on_task_manager_close_pushButton_clicked()
{
    close();
}

void TaskManagerForm::on_loading_pushButton_2_clicked()
{
    showTab(false);
}

void TaskManagerForm::on_finished_pushButton_2_clicked()
{
    showTab(true);
}

void TaskManagerForm::showTab(bool finished)
{
    // Rows are reused only while no row handler runs; a handler's row must
    // keep its task until the handler returns.
    const bool free = m_listLock.tryLockForWrite();
    rebuild(finished, free);
    if (free)
        m_listLock.unlock();
}

void TaskManagerForm::rebuild(bool finished, bool reuseRows)
{
    // This rebuild serves every retry still pending.
    m_retryTimer.stop();
    m_finishedTab = finished;
    QList<TaskInfo> finishedTasks;
    QList<TaskInfo> runningTasks;
    m_taskManager->getTaskList(&finishedTasks, true);
    m_taskManager->getTaskList(&runningTasks, false);
    ui->loading_pushButton_2->setText(QStringLiteral("正在进行(%1)").arg(runningTasks.size()));
    ui->finished_pushButton_2->setText(QStringLiteral("已完成(%1)").arg(finishedTasks.size()));
    m_runningCount = runningTasks.size();
    ui->all_pause_pushButton_2->setVisible(!finished);
    auto *carrier = new RowCarrier(this);
    // The other tab keeps its rows for its next showing, unless they may
    // not be reused.
    if (!reuseRows)
        takeTaskRows(finished ? m_runningLayout : m_finishedLayout, carrier, {});
    showTasks(finished ? finishedTasks : runningTasks, finished, reuseRows, carrier);
    carrier->deleteLater();
    ui->loading_pushButton_2->setStyleSheet(finished ? RunningUnselected : RunningSelected);
    ui->finished_pushButton_2->setStyleSheet(finished ? FinishedSelected : FinishedUnselected);
    ui->taskManage_stackedWidget->setCurrentIndex(finished ? 1 : 0);
    changeAllPausePushButton();
}

// The layout is touched only when the rows or their order change, so a
// rebuild that finds the same tasks costs no relayout.
void TaskManagerForm::showTasks(const QList<TaskInfo> &list, bool finished, bool reuseRows,
                                RowCarrier *carrier)
{
    QVBoxLayout *layout = finished ? m_finishedLayout : m_runningLayout;
    QWidget *container = tabContainer(finished);
    if (container->layout() != layout)
        container->setLayout(layout);
    const QList<TaskListForm *> present = reuseRows ? rowsIn(layout) : QList<TaskListForm *>();
    const QList<TaskListForm *> rows = rowsFor(list, finished, present);
    if (rows.isEmpty() || rows != present) {
        takeTaskRows(layout, carrier, QSet<TaskListForm *>(rows.cbegin(), rows.cend()));
        if (rows.isEmpty())
            buildEmptyState(layout, finished);
        else
            layOutRows(layout, rows);
    }
    for (int i = 0; i < rows.size(); ++i) {
        const TaskInfo &task = list.at(i);
        const APP_INFO &info = task.info;
        rows.at(i)->setTaskInfo(info.iconPath, info.name, QString::number(info.size), info.state,
                                info.pkgName, task.progress, task.cps, task.errorCode, info.method);
        rows.at(i)->setFailureReason(task.errorReason);
    }
}

QList<TaskListForm *> TaskManagerForm::rowsIn(QLayout *layout) const
{
    QList<TaskListForm *> rows;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *row = qobject_cast<TaskListForm *>(layout->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

// Empties `layout`; its rows outside `kept` retire.
void TaskManagerForm::takeTaskRows(QLayout *layout, RowCarrier *carrier,
                                   const QSet<TaskListForm *> &kept)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *nested = item->layout()) {
            takeTaskRows(nested, carrier, kept);
        } else if (QWidget *w = item->widget()) {
            if (w == m_emptyPicture || w == m_emptyText)
                keepEmptyState(w);
            else if (!kept.contains(qobject_cast<TaskListForm *>(w)))
                retireRow(w, carrier);
        }
        delete item;
    }
}

// Shared by both tabs: kept, and kept owned by the window.
void TaskManagerForm::keepEmptyState(QWidget *w)
{
    w->hide();
    w->setParent(this);
}

// Hidden and left to its parent until it goes: handing a styled row to no
// parent would restyle it just before it is deleted, which made rebuilds
// grow faster than the list.
void TaskManagerForm::retireRow(QWidget *w, RowCarrier *carrier)
{
    w->hide();
    if (auto *row = qobject_cast<TaskListForm *>(w)) {
        row->detach();
        row->disconnect();
    }
    carrier->add(w);
}

void TaskManagerForm::layOutRows(QVBoxLayout *layout, const QList<TaskListForm *> &rows)
{
    // Each row draws its own separator line, so rows sit without gaps.
    layout->setSpacing(0);
    for (TaskListForm *row : rows) {
        layout->addWidget(row);
        row->show();
    }
    layout->addStretch(0);
}

// A row for each task: the present row of the same package first, then any
// other present row left, then a new one.
QList<TaskListForm *> TaskManagerForm::rowsFor(const QList<TaskInfo> &list, bool finished,
                                               const QList<TaskListForm *> &present)
{
    QHash<QString, TaskListForm *> byPackage;
    for (TaskListForm *row : present)
        byPackage.insert(row->packageName(), row);
    QList<TaskListForm *> rows;
    for (const TaskInfo &task : list)
        rows << byPackage.take(task.info.pkgName);
    QList<TaskListForm *> free;
    for (TaskListForm *row : present) {
        if (byPackage.value(row->packageName()) == row)
            free << row;
    }
    for (TaskListForm *&row : rows) {
        if (!row)
            row = free.isEmpty() ? newRow(finished) : free.takeFirst();
    }
    return rows;
}

QWidget *TaskManagerForm::tabContainer(bool finished) const
{
    return finished ? ui->tasklist_item_finished_widget : ui->tasklist_item_starting_widget;
}

TaskListForm *TaskManagerForm::newRow(bool finished)
{
    auto *row = new TaskListForm(this, tabContainer(finished));
    connect(row, &TaskListForm::stateChaned, this, &TaskManagerForm::refreshLater,
            Qt::DirectConnection);
    if (!finished)
        row->setNarrow();
    return row;
}

void TaskManagerForm::buildEmptyState(QVBoxLayout *layout, bool finished)
{
    layout->setSpacing(20);
    layout->addStretch(1);
    layout->addWidget(m_emptyPicture);
    layout->addWidget(m_emptyText);
    layout->addStretch(9);
    m_emptyText->setText(finished ? QStringLiteral("无已完成任务") : QStringLiteral("无进行中任务"));
    if (!finished)
        ui->all_pause_pushButton_2->hide();
    m_emptyPicture->show();
    m_emptyText->show();
}

void TaskManagerForm::refreshLater()
{
    if (m_listLock.tryLockForWrite()) {
        rebuild(m_finishedTab, true);
        m_listLock.unlock();
        return;
    }
    // A row handler is still running. (Re)started, so one retry serves
    // every request, each at least 200 ms after it was made.
    m_retryTimer.start();
}

void TaskManagerForm::onDataChanged(const QString &, int state, int, qulonglong)
{
    if (!isRunningTaskState(state)) {
        if (m_finishedTab)
            refreshLater();
        return;
    }
    if (state == TaskWaiting || state == TaskPaused)
        changeAllPausePushButton();
}

void TaskManagerForm::changeAllPausePushButton()
{
    if (m_runningCount == -1)
        return;
    if (m_taskManager->getTaskCount(1) == m_runningCount) {
        ui->all_pause_pushButton_2->setText(QStringLiteral("全部开始"));
        m_allPaused = true;
    } else if (m_taskManager->getTaskCount(3) == m_runningCount) {
        ui->all_pause_pushButton_2->setText(QStringLiteral("全部暂停"));
        m_allPaused = false;
    }
}

void TaskManagerForm::on_all_pause_pushButton_2_clicked()
{
    // Held for the whole click: a row's resume may show a modal message
    // whose event loop would otherwise run a rebuild under the loop below.
    QReadLocker locker(&m_listLock);
    const bool pause = !m_allPaused;
    if (!pause && isAptUpdateRunning()) {
        showAptUpdateRunning();
        return;
    }
    m_allPaused = pause;
    ui->all_pause_pushButton_2->setText(pause ? QStringLiteral("全部开始")
                                              : QStringLiteral("全部暂停"));
    resumeOrPauseAll(pause);
}

void TaskManagerForm::resumeOrPauseAll(bool pause)
{
    QList<QPointer<TaskListForm>> rows;
    for (int i = 0; i < m_runningLayout->count(); ++i) {
        if (auto *row = qobject_cast<TaskListForm *>(m_runningLayout->itemAt(i)->widget()))
            rows << row;
    }
    // The refresh check was made once for the whole click: the rows resume
    // without asking again.
    for (const QPointer<TaskListForm> &row : qAsConst(rows)) {
        if (row)
            row->setPausedChecked(pause);
    }
}
