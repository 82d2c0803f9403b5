#include "client/pages/taskwindow/taskrowsupport.h"

#include "client/package/brokenfixer.h"
#include "client/package/failurereason.h"
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/widgets/cardstate.h"

#include <QRegularExpression>
#include <QUrl>

namespace TaskRowSupport {

bool requestInstallOrWait(const APP_INFO &info)
{
    if (isAptUpdateRunning()) {
        showAptUpdateRunning();
        return false;
    }
    TaskManager::instance()->installPackage(info);
    return true;
}

bool isFetchableIconUrl(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool isForeignUrl(const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // ":/image/x.png" is a resource path and "/usr/share/x.png" a file; both
    // are local. Anything else that starts like a URL is another scheme.
    return scheme.match(address).hasMatch() && !isFetchableIconUrl(address);
}

namespace {

// What a failure says in place of its number, when the user can act on it:
// the words of the tool tip, so that the two never differ.
QString failureWords(int errorCode)
{
    const QString words = FailureReason::codeOnlyWords(errorCode);
    return words.isEmpty() ? QStringLiteral("%1").arg(-qint64(errorCode), 3, 10, QLatin1Char('0')) : words;
}

} // namespace

QString resultText(int state, int errorCode)
{
    const QString code = failureWords(errorCode);
    switch (state) {
    case TaskCancelled:
        return QStringLiteral("用户取消");
    case TaskRemoveFailed:
        return QStringLiteral("卸载失败-\n%1").arg(code);
    case TaskInstallFailed:
    case TaskUpgradeFailed:
        return QStringLiteral("安装失败-\n%1").arg(code);
    default:
        return QString();
    }
}

quint64 sizeFromText(const QString &size)
{
    bool ok = false;
    const quint64 value = size.trimmed().toULongLong(&ok);
    return ok ? value : 0;
}

QString plainToolTip(const QString &text)
{
    // The paragraph makes the tool tip rich text, so the escaped markup is
    // shown as the characters it stands for.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace TaskRowSupport
