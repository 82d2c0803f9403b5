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
//
// Titles come from the store server and from tables any local user can
// write. So every question and refusal box is markup whose first line names
// the packages, before any title: a title can neither push the names out of
// sight nor reorder them. That line is the box's heading (headedMessage()),
// drawn in a look no title can take and covered by nothing below it. Every
// title is shown as shownTitle() makes it, and no later line starts with
// the heading's words.
namespace RemovalQuestion {

// Characters a title shows at most; a longer one ends in "…".
constexpr int kTitleShownLength = 32;

// `title` as a message box shows it: format characters (Unicode Cf: bidi
// embeddings, overrides and isolates, zero-width characters) and code points
// that draw nothing (Hangul fillers, the blank braille pattern, variation
// selectors, and the rest of Unicode's default-ignorable ones) dropped;
// a run of code points Qt's tables do not know, and of private use ones,
// shown as one "\uFFFD"; more than two combining marks on one character dropped; every
// run of white space, controls and line or paragraph separators (Cc, Zl,
// Zp, no-break spaces among them) one breakable space; and cut to
// kTitleShownLength characters.
QString shownTitle(const QString &title);

// "软件包：pkg" on the first line, then "请确认是否要卸载软件'title'？"
// when nothing else goes, else followed by every other package named.
// `others` are named as shownName() names them (planThenAsk hands them over
// so). Markup for CusQDialog.
QString forApp(const QString &title, const QString &pkgName, const QStringList &others);
// The same with "请确认是否要卸载驱动'name'？".
QString forDriver(const QString &driverName, const QString &pkgName, const QStringList &others);
// The batch removal of the chosen apps or drivers: their packages first,
// "请确认是否要卸载所选软件？" ("…所选设备驱动？"), their titles in the same order.
QString forBatch(bool drivers, const QList<AppInfo> &chosen, const QStringList &others);
// "pkg（title）", or the package alone when the store knows no title.
QString shownName(const QString &title, const QString &pkgName);

// Message box markup: the heading "软件包：" naming `pkgNames`, then each of
// `paragraphs` (plain text, shown as written) on lines of its own. A word
// joiner goes before every "软件包：" of the paragraphs, so none of them
// starts a line.
QString packagesFirst(const QStringList &pkgNames, const QStringList &paragraphs);

// Works out what removing `infos` would take. When every removal may go
// ahead, `proceed(plans, others)` runs on the GUI thread: the plans in the
// order of `infos` and the packages that would go beyond `infos`, every
// architecture's copy among them, as shownName() names them, in the order
// of their package names.
// Otherwise a box tells the user why and nothing runs; but when `whenGone`
// is given and no package asked is installed any more (RemovalPlan::gone),
// it runs instead: nothing is left to remove. Nothing runs either when
// `receiver` is gone by then; while its plan is being worked out, a second
// request for the same receiver is ignored.
void planThenAsk(QObject *receiver, const QList<AppInfo> &infos,
                 const std::function<void(const QList<RemovalPlan> &, const QStringList &)> &proceed,
                 const std::function<void()> &whenGone = {});

// Why `plan` does not allow the removal of the package titled `title`, as
// message box markup.
QString notAllowedText(const QString &title, const RemovalPlan &plan);

} // namespace RemovalQuestion
