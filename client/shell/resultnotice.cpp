/*
 * Composes the icon, title and body of the notice from the name and the two flags.
 */
#include "client/shell/resultnotice.h"

ResultNoticeText resultNoticeText(const QString &name, bool isInstall, bool success)
{
    const int limit = success ? 20 : 15;
    // On success a 25-character name becomes its first 20 characters plus "...", while one of
    // exactly 20 stays whole.
    const QString shown = name.size() > limit ? name.left(limit) + QStringLiteral("...") : name;
    const QString action = isInstall ? QStringLiteral("安装") : QStringLiteral("卸载");
    const QString outcome = success ? QStringLiteral("成功") : QStringLiteral("失败");
    QString detail = outcome;
    if (!success)
        detail += isInstall ? QStringLiteral("，请重新安装") : QStringLiteral("，请重新卸载");
    ResultNoticeText text;
    text.icon = success ? QStringLiteral(":/image/ok_box.png") : QStringLiteral(":/image/ng_box.png");
    text.title = action + outcome;
    // One arg() call fills all three places, so a "%2" inside the name is not replaced.
    text.body = QStringLiteral("'%1'%2%3!").arg(shown, action, detail);
    return text;
}
