// Custom groups of the navigation column: up to three server groups, cached
// with their icons so the buttons appear at once at the next start.
#include "client/shell/widget.h"

#include "client/base/clientglobals.h"
#include "client/shell/customgroupcache.h"
#include "client/shell/customicondownloader.h"
#include "client/shell/widgetform.h"
#include "client/widgets/iconwithpushbuttonform.h"

#include <QDebug>
#include <QVBoxLayout>

namespace {

// Added to a group's index this would overshoot, so it is subtracted from a navigation code: code
// 9 is index 1 and gives row FirstRow + 1.
const int kCustomRowOffset = Widget::PageCustomGroupBase - CustomGroupCache::FirstRow;

} // namespace

QString Widget::userDataFile(const QString &name) const
{
    // Both values go into one arg call, so a percent sequence inside the directory name is not
    // taken for a placeholder.
    return QStringLiteral("%1/%2").arg(g_userDataDir, name);
}

void Widget::loadCustomGroupCache()
{
    CustomGroupCache::load(g_customGroupFile);
    const QStringList names = CustomGroupCache::names();
    if (!names.isEmpty())
        emit sigAddCustomTypeAllPages(names);
}

void Widget::saveCustomGroupCache()
{
    CustomGroupCache::save(g_customGroupFile);
}

// The button and its spacer share one index in the two lists and must leave together. The index
// must be valid, as it is not checked here.
void Widget::removeCustomButton(int index)
{
    IconWithPushButtonForm *button = customButtons.takeAt(index);
    QSpacerItem *gap = customSpacers.takeAt(index);
    // Deletion waits for the event loop, so that a click handler of this button can still return;
    // hiding takes it off the screen at once.
    button->hide();
    ui->verticalLayout_2->removeWidget(button);
    button->deleteLater();
    ui->verticalLayout_2->removeItem(gap);
    // removeItem hands the spacer back without freeing it.
    delete gap;
}

// Rebuilds the whole column from the names. Icon paths come from g_groupTable, so the rows must be
// filled before this runs.
void Widget::onAddCustomTypeAllPages(const QStringList &names)
{
    while (!customButtons.isEmpty())
        removeCustomButton(customButtons.size() - 1);
    for (int a = 0; a < names.size() && a < CustomGroupCache::MaxGroups; ++a) {
        auto *button = new IconWithPushButtonForm(this);
        customButtons.append(button);
        // The code follows the button's place, which moves up when a group
        // before it is removed.
        connect(button, &QPushButton::clicked, this, [this, button] {
            gotoCustomTypePage(PageCustomGroupBase + customButtons.indexOf(button));
        });
        auto *gap = new QSpacerItem(20, 13, QSizePolicy::Minimum, QSizePolicy::Fixed);
        customSpacers.append(gap);
        button->setIconAndText(userDataFile(g_groupTable[CustomGroupCache::FirstRow + a][3]),
                               names[a]);
        // Button and spacer alternate from position 9: group 0 takes 9 and 10, group 1 takes 11
        // and 12. This holds because the old pairs were removed first.
        ui->verticalLayout_2->insertWidget(9 + 2 * a, button);
        ui->verticalLayout_2->insertItem(10 + 2 * a, gap);
    }
}

// Removing a group moves the ones behind it up: rows, buttons and the codes
// that refer to them, so every button keeps opening its own group.
void Widget::onDelCustomTypeAllPages(int index)
{
    if (index < 0 || index >= customButtons.size())
        return;
    removeCustomButton(index);
    CustomGroupCache::removeGroup(index);
    // With code 10 open, removing index 0 makes it 9, the same group in its new place.
    if (currentPageCode > PageCustomGroupBase + index)
        --currentPageCode;
    if (pendingGroupRow > CustomGroupCache::FirstRow + index)
        --pendingGroupRow;
    saveCustomGroupCache();
}

// Copies the server's groups into the table rows; groups beyond MaxGroups are ignored. The buttons
// are not touched here: they are rebuilt when the icon download reports its end.
void Widget::onCustomGroupListFinished(QVector<APPGROUP> &groups)
{
    bool changed = false;
    QStringList names, urls, files;
    for (int i = 0; i < CustomGroupCache::MaxGroups && i < groups.size(); ++i) {
        const APPGROUP &g = groups[i];
        QString *row = g_groupTable[CustomGroupCache::FirstRow + i];
        const QString icon = CustomGroupCache::iconFile(i);
        const QString selected = CustomGroupCache::selectedIconFile(i);
        // A row moved up by a removal still names another index's icons.
        changed = changed || row[1] != g.title || row[3] != icon;
        row[0] = g.id;
        row[1] = g.title;
        row[2] = g.image;
        row[3] = icon;
        row[4] = selected;
        names << g.title;
        // Two addresses per group, in the same order as the two files below, so that each download
        // meets its own file.
        urls << g.icon << g.checkedIcon;
        files << icon << selected;
    }
    if (changed) {
        saveCustomGroupCache();
        downloadIconFiles(urls, files, names);
    }
    // A group opened while the list had failed is queried again, now with the id just stored in
    // its row.
    if (pendingGroupRow > 1 && !groupListOk) {
        const QString *row = g_groupTable[pendingGroupRow];
        emit sigGroupQueryAllList(row[0], row[1], row[2]);
        groupListOk = true;
    }
}

void Widget::downloadIconFiles(const QStringList &urls, const QStringList &files,
                               const QStringList &names)
{
    QStringList paths;
    for (const QString &file : files)
        paths << userDataFile(file);
    // Built on first use: its network manager has no place in the start.
    if (!iconDownloader) {
        iconDownloader = new CustomIconDownloader(this);
        connect(iconDownloader, &CustomIconDownloader::finished, this,
                &Widget::sigAddCustomTypeAllPages);
    }
    iconDownloader->start(urls, paths, names);
}

void Widget::gotoCustomTypePage(int code)
{
    const int index = code - PageCustomGroupBase;
    // A button no longer in the list gives indexOf -1, hence code 7 and index -1, and is turned
    // away here.
    if (index < 0 || index >= customButtons.size()) {
        qWarning() << "bad custom type page index" << code;
        return;
    }
    const int row = code - kCustomRowOffset;
    // An empty id counts as a vanished group only while the list is good; after a failed list the
    // button stays and the page is tried.
    if (g_groupTable[row][0].isEmpty() && groupListOk) {
        emit sigDelCustomTypeAllPages(index);
        return;
    }
    if (checkOfflinePage(code))
        return;
    // Remembered so that onCustomGroupListFinished can repeat the query for this row.
    pendingGroupRow = row;
    showAppTypeAllPage(g_groupTable[row][0], g_groupTable[row][1], g_groupTable[row][2]);
    resetNavButtons();
    selectCustomNavButton(code);
}

void Widget::selectCustomNavButton(int code)
{
    const int index = code - PageCustomGroupBase;
    if (index < 0 || index >= customButtons.size())
        return;
    // Column 4 holds the selected icon, column 3 the normal one.
    const QString icon = userDataFile(g_groupTable[index + CustomGroupCache::FirstRow][4]);
    setNavButtonSelected(customButtons[index], icon, QString());
}
