#pragma once
// The card rules that the task window's rows apply, and the texts that only
// the task rows show.

#include "client/package/appinfo.h"

#include <QString>

class QWidget;

namespace TaskRowSupport {

// What a row's action area shows; the values of the cards' display rule.
enum Display { NotInstalled = 0, Installed = 1, Downloading = 2, Installing = 3, Uninstalling = 4 };

// The cards' display rule for a reported task state (installed flag 0).
int displayOf(int state);

// Asks the task manager to install or resume the package, unless the package
// lists are being updated: then the busy message is shown instead and false
// is returned.
bool requestInstallOrWait(const APP_INFO &info);
// The modal "please wait" message shown while the package lists update.
void showUpdateBusyMessage();
// Starts the installed program of a package.
void launchInstalled(const QString &pkgName);

// True for an icon address that may be fetched from the web: http or https
// with a host.
bool isFetchableIconUrl(const QString &address);
// True when the text names a resource of another URL scheme (ftp:, file:...),
// which is never loaded.
bool isForeignUrl(const QString &address);

// The percent label's text for a finished task: "用户取消" for a cancelled
// task, the failure with the negated, zero-padded error code for a failed
// one, empty when the state shows no text.
QString resultText(int state, int errorCode);

// The package size as the task list carries it (decimal text); 0 when it is
// empty, negative or no number.
quint64 sizeFromText(const QString &size);

// A tool tip that shows `text` literally, whatever markup it holds.
QString plainToolTip(const QString &text);

} // namespace TaskRowSupport
