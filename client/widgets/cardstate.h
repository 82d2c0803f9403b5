#pragma once

#include "client/package/appinfo.h"

#include <QString>

class QAbstractSlider;
class QWidget;

// What a card shows for a package: the face of its action area.
enum AppDisplayState : int {
    NotInstalled = 0, // "安装"
    Installed = 1,    // "打开", or "已安装" when there is nothing to open
    Downloading = 2,  // task waiting, downloading or paused: delete button and ring
    Installing = 3,   // "安装中..."
    Uninstalling = 4  // "卸载中..."
};

// The display rule shared by every card, the detail page, the driver cards
// and the task rows. `installed` is non-zero for an installed package (2 as
// the task manager reports it), `state` a TaskState. Running states win;
// removed (8) means not installed whatever the flag says; any finished or
// unknown state falls back to the flag.
AppDisplayState displayState(int installed, int state);

// Builds a card's row of five stars (score in half stars, 0 to 10) into
// `container`: full stars, one half star for an odd score, then empty ones.
// Call once per container.
void fillStarRow(QWidget *container, int score);

// ---- install and refusal ----------------------------------------------------

// Starts (or resumes) the install of `info`, or, while the package lists are
// being refreshed, asks the user to wait instead (a modal message without a
// parent, so the calling card may go away meanwhile). Callers must not touch
// themselves afterwards without checking that they still exist.
void requestInstall(const AppInfo &info);
// The wait message of requestInstall(), for the resume of a paused download.
void showAptUpdateRunning();
// The install click of a card whose app is not installed: with a server
// notice set on the app, shows the notice and starts nothing; otherwise
// requestInstall(). `parent` may be deleted while the notice is shown.
void requestInstallWithNotice(const AppInfo &info, QWidget *parent);

// Tells the user that the store does not remove a package the system needs
// or that is on hold (TaskManager::removalRefused), naming the title it was
// asked under and the package, and why. Shown without a nested event loop.
void showRemovalRefused(const QString &pkgName, const QString &name);

// ---- faces ------------------------------------------------------------------

// Hides a face of an action area (a button or label that gives way to the
// next face). A face holding the keyboard focus lets go of it first: a hidden
// focus widget hands the focus on to the next widget of the window, and the
// page's scroll area would scroll that one into view, far from the click.
void hideFace(QWidget *face);
// hideFace(), then deletes it once the event loop has it back (it may be the
// sender of the click being handled).
void retireFace(QWidget *face);

// ---- card data --------------------------------------------------------------

// The local icon of a package, g_imageDir + name + "/icon"; empty for a name
// that is no valid package name, so that no path is built from it.
QString localIconPath(const QString &pkgName);
// `localPath` when that file exists; else `fallback` when it is a web
// address, a ":/" resource or a file under g_imageDir; else the default icon.
QString iconPathOrDefault(const QString &localPath, const QString &fallback);
// True for "http://..." and "https://..." (case-sensitive): the only
// addresses the cards fetch.
bool isHttpUrl(const QString &text);
// A download counter: "1 万+" above 10000, else the number and a blank.
QString formatDownloadCount(const qint64 &count);
// The trimmed text up to its first line break.
QString firstLine(const QString &text);
// "1.5 KB" and the like, units B to PB.
QString formatByteSize(const qint64 &bytes, int precision);
// Scrolls back to the top.
void resetScrollBar(QAbstractSlider *bar);
// Rewrites a PNG file through Qt's encoder.
void resavePng(const QString &path);
