#include "client/widgets/removalquestion.h"

#include "client/package/taskmanager.h"
#include "client/widgets/cusqdialog.h"

#include <QApplication>
#include <QDebug>
#include <QMap>
#include <QPointer>
#include <QSet>

namespace {

const char kPendingProperty[] = "removalPlanPending";

QString withOthers(const QString &what, const QStringList &others)
{
    // The question first: a long list scrolls.
    return QStringLiteral("%1将同时卸载以下%2个软件包，请确认是否全部卸载：%3")
        .arg(what)
        .arg(others.size())
        .arg(others.join(QStringLiteral("、")));
}

QString shownPackage(const QString &title, const QString &pkgName)
{
    return title.isEmpty() ? QStringLiteral("“%1”").arg(pkgName)
                           : QStringLiteral("“%1”（%2）").arg(title, pkgName);
}

// The packages the plans take beyond the asked ones, as the question names
// them, in the order of their package names.
QStringList othersOf(const QList<RemovalPlan> &plans)
{
    QSet<QString> asked;
    for (const RemovalPlan &plan : plans)
        asked.insert(plan.pkgName);
    QMap<QString, QString> others;
    for (const RemovalPlan &plan : plans) {
        for (const QString &name : plan.others) {
            if (!asked.contains(name))
                others.insert(name, RemovalQuestion::shownName(plan.titles.value(name), name));
        }
    }
    return others.values();
}

void showNotAllowed(const QString &text)
{
    auto *dialog = new CusQDialog(1, QStringLiteral("提示"), noticeToRichText(text), QString(), {},
                                  QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("removalNotAllowed_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Tells the user of the first removal that may not go ahead; true when there is one.
bool refuseAny(const QList<AppInfo> &infos, const QList<RemovalPlan> &plans)
{
    for (int i = 0; i < plans.size(); ++i) {
        const RemovalPlan &plan = plans.at(i);
        if (plan.allowed())
            continue;
        qWarning() << "removal of" << plan.pkgName << "not offered: needed" << plan.needed << "held"
                   << plan.held << "changed" << plan.changed << "problem"
                   << plan.problem;
        showNotAllowed(RemovalQuestion::notAllowedText(infos.value(i).name, plan));
        return true;
    }
    return false;
}

} // namespace

namespace RemovalQuestion {

QString forApp(const QString &title, const QString &pkgName, const QStringList &others)
{
    if (others.isEmpty())
        return QStringLiteral("请确认是否要卸载软件'%1'（%2）？").arg(title, pkgName);
    return withOthers(QStringLiteral("卸载软件'%1'（%2）").arg(title, pkgName), others);
}

QString forDriver(const QString &driverName, const QString &pkgName, const QStringList &others)
{
    if (others.isEmpty())
        return QStringLiteral("请确认是否要卸载驱动'%1'（%2）？").arg(driverName, pkgName);
    return withOthers(QStringLiteral("卸载驱动'%1'（%2）").arg(driverName, pkgName), others);
}

QString forBatch(bool drivers, const QList<AppInfo> &chosen, const QStringList &others)
{
    QStringList names;
    for (const AppInfo &info : chosen)
        names << shownName(info.name, info.pkgName);
    const QString what = QStringLiteral("%1：%2")
                             .arg(drivers ? QStringLiteral("所选设备驱动") : QStringLiteral("所选软件"),
                                  names.join(QStringLiteral("、")));
    if (others.isEmpty())
        return QStringLiteral("请确认是否要卸载%1？").arg(what);
    return withOthers(QStringLiteral("卸载%1，").arg(what), others);
}

QString shownName(const QString &title, const QString &pkgName)
{
    return title.isEmpty() ? pkgName : QStringLiteral("%1（%2）").arg(title, pkgName);
}

QString asMarkup(const QString &question)
{
    // The span makes the box take the text as markup, so the entities show
    // as the characters they stand for.
    return QStringLiteral("<span>%1</span>").arg(question.toHtmlEscaped());
}

QString notAllowedText(const QString &title, const RemovalPlan &plan)
{
    const QString shown = shownPackage(title, plan.pkgName);
    const QString list = QStringLiteral("、");
    if (plan.needed.contains(plan.pkgName))
        return QStringLiteral("%1是系统必需的软件包，不能在软件商店中卸载。").arg(shown);
    if (plan.held.contains(plan.pkgName))
        return QStringLiteral("%1处于保持（hold）状态，不能在软件商店中卸载。").arg(shown);
    if (!plan.problem.isEmpty())
        return QStringLiteral("无法确定卸载%1会影响哪些软件包，未卸载。").arg(shown);
    if (!plan.needed.isEmpty())
        return QStringLiteral("卸载%1将同时卸载系统必需的软件包：%2，不能在软件商店中卸载。")
            .arg(shown, plan.needed.join(list));
    if (!plan.held.isEmpty())
        return QStringLiteral("卸载%1将同时卸载处于保持（hold）状态的软件包：%2，不能在软件商店中卸载。")
            .arg(shown, plan.held.join(list));
    return QStringLiteral("卸载%1将同时安装或更改以下软件包：%2，不能在软件商店中卸载。")
        .arg(shown, plan.changed.join(list));
}

void planThenAsk(QObject *receiver, const QList<AppInfo> &infos,
                 const std::function<void(const QList<RemovalPlan> &, const QStringList &)> &proceed)
{
    if (receiver->property(kPendingProperty).toBool())
        return;
    receiver->setProperty(kPendingProperty, true);
    QStringList names;
    for (const AppInfo &info : infos)
        names << info.pkgName;
    QPointer<QObject> self(receiver);
    TaskManager::instance()->planRemoval(
        names, receiver, [self, infos, proceed](const QList<RemovalPlan> &plans) {
            self->setProperty(kPendingProperty, false);
            if (!refuseAny(infos, plans))
                proceed(plans, othersOf(plans));
        });
}

} // namespace RemovalQuestion
