#pragma once

#include "client/package/appinfo.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/ringprocessbutton.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class TaskFollower;

// The action area of an app card, whose face follows the package's task:
//   NotInstalled  "安装" (a click installs, or shows the app's server notice)
//   Installed     "打开" (a click starts the program), or the label "已安装"
//                 when the app's launch method is 3 or opening is switched off
//   Downloading   a delete button (cancels, shows "安装" at once) and a
//                 progress ring (pause, or resume through a new install)
//   Installing    "安装中..."
//   Uninstalling  "卸载中..."
//
// Compose it into any card, row or page header: call setApp() once with the
// app's record; the area asks the task manager for the current state and
// from then on follows TaskManager::dataChanged of its own package alone.
// A record whose package name is not a valid package name shows no action
// and never reaches the task manager.
//
// The area may be deleted at any time (a page reloading its cards), also
// while one of its messages is shown: messages are never owned by the area
// and nothing touches it after a message unless it still exists. Its buttons
// are replaced from within their own clicks safely (old ones go later).
class AppActionArea : public QWidget
{
    Q_OBJECT
public:
    explicit AppActionArea(QWidget *parent = nullptr);
    ~AppActionArea() override;

    // Takes the record (pkgName, method, isException and exceptionDesc are
    // what the area needs), reads the task state and builds the face.
    void setApp(const AppInfo &info);
    const AppInfo &app() const { return appInfo; }
    // Drivers never offer "打开": their Installed face is "已安装".
    void setOpenOffered(bool offered) { openOffered = offered; }

    // Builds or updates the face (see the class comment); a state above 4
    // changes nothing. Inside Downloading only the ring changes.
    void setState(int state, bool waiting, bool paused, int progress, int method);
    // The face built last; -1 before the first.
    int currentState() const { return shownState; }
    bool isPaused() const { return paused; }
    // The ring of the Downloading face, else null.
    RingProcessButton *ring() const { return ringButton; }

Q_SIGNALS:
    // A new face was built, or the face was taken away (-1) because the
    // record set last has no valid package name.
    void faceChanged(int state);

public Q_SLOTS:
    // The action button: install with notice, or open.
    void on_appAction_pushButton_clicked();
    void onRingClicked();
    void onDeleteClicked();

private:
    void onTaskChanged(int state, int progress);
    void clearFace();
    void buildFace(int state, bool paused, int progress, int method);
    void addActionButton(const QString &text);
    void addStateLabel(const QString &text, int margin);
    void addDownloadControls(bool paused, int progress);
    bool hasValidPackage() const;

    AppInfo appInfo;
    TaskFollower *follower;
    QHBoxLayout *layout;
    QPointer<RingProcessButton> ringButton;
    int shownState = -1;
    bool shownOpens = false; // the Installed face offers "打开"
    bool paused = false;
    bool openOffered = true;
};
