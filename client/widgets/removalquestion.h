#pragma once

#include "client/package/appinfo.h"
#include "client/package/removalplan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The question before a removal names every package that would go. The
// store first works out what each removal would take (off the GUI thread,
// TaskManager::planRemoval); these texts and the flow around them are what
// every removal path of the window shares.
namespace RemovalQuestion {

// "请确认是否要卸载软件'title'（pkg）？" when nothing else goes, else the
// question with every other package named. `others` are named as
// shownName() names them (planThenAsk hands them over so).
QString forApp(const QString &title, const QString &pkgName, const QStringList &others);
QString forDriver(const QString &driverName, const QString &pkgName, const QStringList &others);
// The batch removal of the chosen apps or drivers, each of them named.
QString forBatch(bool drivers, const QList<AppInfo> &chosen, const QStringList &others);
// "title（pkg）", or the package alone when the store knows no title.
QString shownName(const QString &title, const QString &pkgName);

// Works out what removing `infos` would take. When every removal may go
// ahead, `proceed(plans, others)` runs on the GUI thread: the plans in the
// order of `infos` and the packages that would go beyond `infos`, every
// architecture's copy among them, as shownName() names them, in the order
// of their package names.
// Otherwise a box tells the user why and nothing runs. Nothing runs either
// when `receiver` is gone by then; while its plan is being worked out, a
// second request for the same receiver is ignored.
void planThenAsk(QObject *receiver, const QList<AppInfo> &infos,
                 const std::function<void(const QList<RemovalPlan> &, const QStringList &)> &proceed);

// `question` as markup the message box shows as written: store titles may
// hold markup characters.
QString asMarkup(const QString &question);

// Why `plan` does not allow the removal of the package titled `title`.
QString notAllowedText(const QString &title, const RemovalPlan &plan);

} // namespace RemovalQuestion
