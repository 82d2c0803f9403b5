#pragma once
// What the task window's rows add to the cards' rules: an install request
// that tells whether it went out, the strict check of icon addresses, and the
// texts that only the task rows show.

#include "client/package/appinfo.h"

#include <QString>


namespace TaskRowSupport {

// The cards' install request, telling whether it went out: false when the
// package lists are being updated and the wait message was shown instead.
bool requestInstallOrWait(const APP_INFO &info);

// True for an icon address that may be fetched from the web: http or https
// with a host.
bool isFetchableIconUrl(const QString &address);
// True when the text names a resource of another URL scheme (ftp:, file:...),
// which is never loaded.
bool isForeignUrl(const QString &address);

// The percent label's text for a finished task: "用户取消" for a cancelled
// task, the failure with the negated, zero-padded error code for a failed
// one (a refused authorization or a package script that ended in words),
// empty when the state shows no text.
QString resultText(int state, int errorCode);

// The package size as the task list carries it (decimal text); 0 when it is
// empty, negative or no number.
quint64 sizeFromText(const QString &size);

// A tool tip that shows `text` literally, whatever markup it holds.
QString plainToolTip(const QString &text);

} // namespace TaskRowSupport
