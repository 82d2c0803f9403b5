#pragma once

#include <QFrame>
#include <QRect>
#include <QString>

namespace Ui {
class MainWindow;
}

namespace Updater {

class ClientProcess;
class TaskManager;

// The content of the updater's window, and the course of one update: stop
// the store client, install the new store package through the package
// script while the bar shows its progress, start the client again.
class MainWindow : public QFrame
{
    Q_OBJECT
public:
    static const char *const kFailureText;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The title bar in window coordinates: the frame's drag area.
    QRect titleBarRect() const;

    // Starts the update for the client process `clientArgument` names (a
    // process id; anything else stops no process): installed version read,
    // reply port, client check, package script, client stopped, install
    // line. A reply port that cannot be bound ends it at once as failed.
    void start(const QString &clientArgument);

    bool isFinished() const { return m_finished; }
    // 0 after an update that replaced the package, 1 after a failure.
    int exitCode() const { return m_exitCode; }
    TaskManager *taskManager() const { return m_task; }

    // Installed on the frame: a close request (the window manager's close
    // key) is refused while the update runs, since the client would stay
    // stopped.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void closed();
    void showMinimized();

public slots:
    void progress(int p);
    void on_min_pushButton_clicked();

private:
    void onClientStopped(bool gone);
    void onEnded(bool success);
    void restartClientAndClose();
    void showFailure();

    Ui::MainWindow *ui;
    TaskManager *m_task;
    ClientProcess *m_client;
    bool m_finished = false;
    QString m_versionAtStart;
    int m_exitCode = 0;
};

} // namespace Updater
