#pragma once

#include "client/package/appinfo.h"

class QWidget;
class RingProcessButton;

// The two buttons of a download's face, shared by the app card's action area
// and the search result row. `face` is the widget that shows them: a task
// change may delete it while a request runs, so nothing of it is touched
// afterwards unless it still exists.

// A click on the ring: pauses the download of `info`, or resumes a paused
// one through a new install (while the package lists are being refreshed the
// user is asked to wait instead). Sets the ring's icon and returns whether
// the download is paused now; -1 when `face` went away meanwhile.
int toggleDownload(QWidget *face, const AppInfo &info, bool paused, RingProcessButton *ring);
// A click on the delete button: cancels the task. True when `face` still
// exists, which then shows "安装".
bool cancelDownload(QWidget *face, const QString &pkgName);

// The ring's icons: pause while the download runs, continue while paused.
QString downloadRingIcon(bool paused);
