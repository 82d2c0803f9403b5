#include "client/widgets/removalquestion.h"

#include "client/package/taskmanager.h"
#include "client/widgets/cusqdialog.h"

#include <QApplication>
#include <QDebug>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QVector>

namespace {

const char kPendingProperty[] = "removalPlanPending";
// Combining marks kept on one character: more would stack over the lines
// above and below.
const int kMarksPerCharacter = 2;
const QString kListSeparator = QStringLiteral("、");
// The words the heading of every question starts with.
const QString kPackagesLabel = QStringLiteral("软件包：");
// Keeps a line from breaking where it stands.
const QString kWordJoiner = QStringLiteral("\u2060");

bool isMark(QChar::Category category)
{
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
           || category == QChar::Mark_Enclosing;
}

// Characters a title never shows: format characters (bidi controls,
// zero-width characters) and halves of broken surrogate pairs.
bool isDropped(QChar::Category category)
{
    return category == QChar::Other_Format || category == QChar::Other_Surrogate;
}

// Code points that draw nothing, whatever Qt's tables call them: Unicode's
// default-ignorable ones (the Hangul fillers among them, which are letters
// to Qt, variation selectors and the combining grapheme joiner, which are
// marks, and those Qt's tables do not know yet), the Khitan filler, the
// blank braille pattern, and the object replacement character, which a
// text document draws as nothing.
bool isBlank(uint c)
{
    static const struct
    {
        uint first, last;
    } blanks[] = {{0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
                  {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
                  {0x2060, 0x206F},   {0x2800, 0x2800},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
                  {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0xFFFC, 0xFFFC},
                  {0x16FE4, 0x16FE4}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
    for (const auto &range : blanks) {
        if (c >= range.first && c <= range.last)
            return true;
    }
    return false;
}

// Code points no font of ours is known to draw as Unicode means them: those
// Qt's tables do not know (letters and marks newer than its tables among
// them) and private use ones. A run of them is shown as one visible mark,
// never combined with what stands before it.
bool isUnknown(QChar::Category category)
{
    return category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse;
}

const uint kUnknownMark = 0xFFFD;

// Characters that break a title where they stand: controls, line and
// paragraph separators, and every space (no-break ones among them).
bool isBreak(uint c, QChar::Category category)
{
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph || QChar::isSpace(c);
}

// The shown title, or the package when the title shows nothing.
QString titleOr(const QString &title, const QString &pkgName)
{
    const QString shown = RemovalQuestion::shownTitle(title);
    return shown.isEmpty() ? pkgName : shown;
}

QString quoted(const QString &title, const QString &pkgName)
{
    return QStringLiteral("“%1”").arg(titleOr(title, pkgName));
}

QString othersLine(const QStringList &others)
{
    return QStringLiteral("将同时卸载以下%1个软件包，请确认是否全部卸载：%2")
        .arg(QString::number(others.size()), others.join(kListSeparator));
}

QString question(const QString &sentence, const QString &pkgName, const QStringList &others)
{
    QStringList paragraphs{sentence};
    if (!others.isEmpty())
        paragraphs << othersLine(others);
    return RemovalQuestion::packagesFirst({pkgName}, paragraphs);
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

void showNotAllowed(const QString &markup)
{
    auto *dialog = new CusQDialog(1, QStringLiteral("提示"), markup, QString(), {}, QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("removalNotAllowed_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Whether no package the plans name is installed any more.
bool allGone(const QList<RemovalPlan> &plans)
{
    for (const RemovalPlan &plan : plans) {
        if (!plan.gone())
            return false;
    }
    return !plans.isEmpty();
}

// Tells the user of the first removal that may not go ahead; true when there is one.
bool refuseAny(const QList<AppInfo> &infos, const QList<RemovalPlan> &plans)
{
    for (int i = 0; i < plans.size(); ++i) {
        const RemovalPlan &plan = plans.at(i);
        if (plan.allowed())
            continue;
        qWarning() << "removal of" << plan.pkgName << "not offered: presence" << int(plan.presence)
                   << "needed" << plan.needed << "held" << plan.held << "changed" << plan.changed
                   << "problem" << plan.problem;
        showNotAllowed(RemovalQuestion::notAllowedText(infos.value(i).name, plan));
        return true;
    }
    return false;
}

} // namespace

namespace RemovalQuestion {

QString shownTitle(const QString &title)
{
    QVector<uint> shown;
    bool pendingBreak = false;
    int marks = 0;
    for (int i = 0; i < title.size() && shown.size() <= kTitleShownLength; ++i) {
        uint c = title.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < title.size() && title.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(ushort(c), title.at(++i).unicode());
        if (isBlank(c))
            continue;
        QChar::Category category = QChar::category(c);
        if (isDropped(category))
            continue;
        if (isUnknown(category)) {
            // One mark for a run of them.
            if (!pendingBreak && !shown.isEmpty() && shown.last() == kUnknownMark)
                continue;
            c = kUnknownMark;
            category = QChar::category(c);
        }
        if (isBreak(c, category)) {
            pendingBreak = !shown.isEmpty();
            marks = 0;
            continue;
        }
        if (isMark(category)) {
            if (pendingBreak || shown.isEmpty() || marks == kMarksPerCharacter)
                continue;
            ++marks;
        } else {
            marks = 0;
        }
        if (pendingBreak)
            shown << ' ';
        pendingBreak = false;
        shown << c;
    }
    if (shown.size() > kTitleShownLength) {
        shown.resize(kTitleShownLength - 1);
        if (shown.last() == ' ')
            shown.removeLast();
        shown << 0x2026;
    }
    return QString::fromUcs4(shown.constData(), shown.size());
}

QString packagesFirst(const QStringList &pkgNames, const QStringList &paragraphs)
{
    // One block each, left to right whatever the text: no title decides the
    // direction of a line, nor moves the one before it.
    QString body;
    for (const QString &paragraph : paragraphs) {
        QString plain = paragraph;
        plain.replace(kPackagesLabel, kWordJoiner + kPackagesLabel);
        body += QStringLiteral("<div dir=\"ltr\">%1</div>").arg(plain.toHtmlEscaped());
    }
    return headedMessage(kPackagesLabel + pkgNames.join(kListSeparator), body);
}

QString forApp(const QString &title, const QString &pkgName, const QStringList &others)
{
    return question(QStringLiteral("请确认是否要卸载软件'%1'？").arg(titleOr(title, pkgName)), pkgName, others);
}

QString forDriver(const QString &driverName, const QString &pkgName, const QStringList &others)
{
    return question(QStringLiteral("请确认是否要卸载驱动'%1'？").arg(titleOr(driverName, pkgName)), pkgName,
                    others);
}

QString forBatch(bool drivers, const QList<AppInfo> &chosen, const QStringList &others)
{
    QStringList pkgNames;
    QStringList named;
    bool titled = false;
    for (const AppInfo &info : chosen) {
        pkgNames << info.pkgName;
        named << shownName(info.name, info.pkgName);
        titled = titled || named.last() != info.pkgName;
    }
    QStringList paragraphs{drivers ? QStringLiteral("请确认是否要卸载所选设备驱动？")
                                   : QStringLiteral("请确认是否要卸载所选软件？")};
    // Each title after its package: the package names keep the titles apart.
    if (titled)
        paragraphs << named.join(kListSeparator);
    if (!others.isEmpty())
        paragraphs << othersLine(others);
    return packagesFirst(pkgNames, paragraphs);
}

QString shownName(const QString &title, const QString &pkgName)
{
    const QString shown = shownTitle(title);
    return shown.isEmpty() ? pkgName : QStringLiteral("%1（%2）").arg(pkgName, shown);
}

QString notAllowedText(const QString &title, const RemovalPlan &plan)
{
    const QString shown = quoted(title, plan.pkgName);
    const auto box = [&plan](const QString &text) { return packagesFirst({plan.pkgName}, {text}); };
    // What dpkg holds comes first: of a package that is not installed
    // nothing goes, whatever the stanza left of it says.
    if (plan.presence == PackagePresence::OnlyProvided)
        return box(QStringLiteral("%1没有安装，只由其他软件包提供，未卸载。").arg(shown));
    if (plan.presence == PackagePresence::ConfigFiles)
        return box(QStringLiteral("%1没有安装，只留有配置文件，未卸载。").arg(shown));
    if (plan.presence == PackagePresence::NotInstalled || plan.presence == PackagePresence::NoSingleCopy)
        return box(QStringLiteral("%1没有安装，未卸载。").arg(shown));
    if (plan.needed.contains(plan.pkgName))
        return box(QStringLiteral("%1是系统必需的软件包，不能在软件商店中卸载。").arg(shown));
    if (plan.held.contains(plan.pkgName))
        return box(QStringLiteral("%1处于保持（hold）状态，不能在软件商店中卸载。").arg(shown));
    if (!plan.problem.isEmpty())
        return box(QStringLiteral("无法确定卸载%1会影响哪些软件包，未卸载。").arg(shown));
    if (!plan.needed.isEmpty())
        return box(QStringLiteral("卸载%1将同时卸载系统必需的软件包：%2，不能在软件商店中卸载。")
                       .arg(shown, plan.needed.join(kListSeparator)));
    if (!plan.held.isEmpty())
        return box(QStringLiteral("卸载%1将同时卸载处于保持（hold）状态的软件包：%2，不能在软件商店中卸载。")
                       .arg(shown, plan.held.join(kListSeparator)));
    return box(QStringLiteral("卸载%1将同时安装或更改以下软件包：%2，不能在软件商店中卸载。")
                   .arg(shown, plan.changed.join(kListSeparator)));
}

void planThenAsk(QObject *receiver, const QList<AppInfo> &infos,
                 const std::function<void(const QList<RemovalPlan> &, const QStringList &)> &proceed,
                 const std::function<void()> &whenGone)
{
    if (receiver->property(kPendingProperty).toBool())
        return;
    receiver->setProperty(kPendingProperty, true);
    QStringList names;
    for (const AppInfo &info : infos)
        names << info.pkgName;
    QPointer<QObject> self(receiver);
    TaskManager::instance()->planRemoval(
        names, receiver, [self, infos, proceed, whenGone](const QList<RemovalPlan> &plans) {
            self->setProperty(kPendingProperty, false);
            if (whenGone && allGone(plans))
                whenGone();
            else if (!refuseAny(infos, plans))
                proceed(plans, othersOf(plans));
        });
}

} // namespace RemovalQuestion
