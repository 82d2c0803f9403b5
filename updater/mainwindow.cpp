/*
 * Runs one update from the window's side, driven by signals once start() has set it going. A
 * stopped client leads to the install line, the end of the task leads to onEnded(), and that
 * either restarts the client or shows the failure box. Both ways finish with closed(). m_finished
 * is set before that: it makes later progress and end reports drop out and lets the window close.
 */
#include "updater/mainwindow.h"

#include <QDebug>
#include <QEvent>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include "client/common/systempaths.h"
#include "ui_mainwindow.h"
#include "updater/clientprocess.h"
#include "updater/installedversion.h"
#include "updater/taskmanager.h"

namespace Updater {

const char *const MainWindow::kFailureText = "软件中心升级失败，请联系系统管理员！";

MainWindow::MainWindow(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::MainWindow)
    , m_task(new TaskManager)
    , m_client(new ClientProcess(this))
{
    ui->setupUi(this);
    ui->progressBar->setValue(0);
    connect(m_task, &TaskManager::sigProgressChanged, this, &MainWindow::progress);
    // Queued, so that a message box never opens inside the socket handler.
    connect(m_task, &TaskManager::sigEnded, this, &MainWindow::onEnded, Qt::QueuedConnection);
    connect(m_client, &ClientProcess::stopped, this, &MainWindow::onClientStopped);
}

MainWindow::~MainWindow()
{
    // The task was created without a parent, so it is deleted by hand; m_client is a child of this
    // object and goes with it.
    delete m_task;
    delete ui;
}

QRect MainWindow::titleBarRect() const
{
    return QRect(0, 0, ui->widgetTitleBar->width(), ui->widgetTitleBar->height());
}

void MainWindow::start(const QString &clientArgument)
{
    // Read before anything can end the update: a failure compares with it.
    m_versionAtStart = getInstalledVersion();
    qDebug() << "Updater::MainWindow installed version" << m_versionAtStart;
    // The port must be bound before startDaemon(), which passes its number to the script.
    if (!m_task->bind()) {
        // Nothing is touched yet: the client keeps running. The box opens
        // from the event loop, so that closing it ends the program.
        QMetaObject::invokeMethod(this, &MainWindow::showFailure, Qt::QueuedConnection);
        return;
    }
    // The result can be ignored: with no process held, stop() still reports stopped(true) and the
    // update goes on to the install line.
    m_client->open(clientArgument, SystemPaths::appDir());
    m_task->startDaemon();
    m_client->stop();
}

void MainWindow::onClientStopped(bool gone)
{
    if (!gone) {
        // This comes back through sigEnded to onEnded(), so a client that will not stop is handled
        // like any other failure.
        m_task->fail();
        return;
    }
    m_task->sendInstallCommand();
}

void MainWindow::progress(int p)
{
    if (m_finished)
        return;
    p = qBound(0, p, 100);
    ui->progressBar->setValue(p);
    ui->labelProgress->setText(QStringLiteral("%1%").arg(p));
}

void MainWindow::onEnded(bool success)
{
    if (m_finished)
        return;
    if (success) {
        // Must come before m_finished is set, since progress() ignores calls after that and the
        // bar would stay short of 100.
        progress(100);
        m_finished = true;
        restartClientAndClose();
        return;
    }
    m_finished = true;
    const QString version = getInstalledVersion();
    // A script can fail after the package was already replaced. With "1.0" at the start and "1.1"
    // now, the client is restarted and the exit code stays 0; with "1.0" both times the failure
    // box appears.
    if (version == m_versionAtStart) {
        showFailure();
        return;
    }
    qDebug() << "Updater::MainWindow the script failed, but the store changed from"
             << m_versionAtStart << "to" << version;
    restartClientAndClose();
}

// The client starts only after the script has ended, so it never meets a
// package installation still in progress.
void MainWindow::restartClientAndClose()
{
    const QString version = getInstalledVersion();
    if (version == m_versionAtStart)
        qDebug() << "Updater::MainWindow the store version stays" << version;
    connect(m_task, &TaskManager::daemonEnded, this, [this] {
        const QString client = SystemPaths::appDir() + QStringLiteral("/pril-zuzuzozo");
        if (!QProcess::startDetached(client, {}))
            qWarning() << "Updater::MainWindow cannot start" << client;
        emit closed();
    });
    m_task->waitForDaemonEnd();
}

void MainWindow::showFailure()
{
    // Set here as well because a failed bind leads here without onEnded(); otherwise eventFilter()
    // would refuse the close that closed() asks for.
    m_finished = true;
    m_exitCode = 1;
    QMessageBox box(this);
    box.setStyleSheet(QStringLiteral(
        "QDialog{border-radius:13px;background:#FFFFFF}QPushButton{border-radius:13px;"
        "background:#007AFF;;color:rgba(255,255,255,1);font-size:13px;min-width:66px;"
        "min-height: 26px;}QLabel{font-family:微软雅黑;font-size:16px;font-weight:bold;"
        "color:#333333;background:#FFFFFF}"));
    box.setText(QString::fromUtf8(kFailureText));
    box.setWindowTitle(QStringLiteral("提示"));
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
    emit closed();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && !m_finished) {
        event->ignore();
        // Returning true keeps the event from the frame, whose own handling could accept the close
        // again.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void MainWindow::on_min_pushButton_clicked()
{
    emit showMinimized();
}

} // namespace Updater
