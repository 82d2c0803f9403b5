/*
 * Builds a scrolling page of app groups from two rounds of server requests. refresh() empties
 * box_widget and asks for the group list; onDealWithGroupList() stores each group and asks for its
 * apps; onDealWithSeriesALLList() then turns each non-empty answer into one AppBox, looking up
 * title and image in groupList. Boxes therefore stand in the order the answers arrive, which need
 * not be that of the group list. Clicks on boxes and cards leave as the page's own signals.
 */
#include "client/pages/uncalled/swserialappw.h"

#include "client/pages/common/appbox.h"
#include "client/pages/common/catalogueparts.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/hotappform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

SwSerialAppW::SwSerialAppW(QWidget *parent)
    : SwRootW(parent)
{
    buildForm();
}

SwSerialAppW::~SwSerialAppW() = default;

void SwSerialAppW::buildForm()
{
    setObjectName(QStringLiteral("SwSerialAppW"));
    setWindowTitle(QStringLiteral("Form"));
    resize(832, 581);
    auto *pageLayout = new QGridLayout(this);
    pageLayout->setObjectName(QStringLiteral("gridLayout"));
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    serial_pagescrollArea = new QScrollArea(this);
    serial_pagescrollArea->setObjectName(QStringLiteral("serial_pagescrollArea"));
    serial_pagescrollArea->setWidgetResizable(true);
    // Needs no parent here, as setWidget() below hands it to the scroll area. Its geometry is only
    // a start, since the area resizes it.
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 829, 21);
    auto *contentsLayout = new QGridLayout(contents);
    contentsLayout->setObjectName(QStringLiteral("gridLayout_2"));
    contentsLayout->setSpacing(0);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addSpacerItem(new QSpacerItem(26, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    box_widget = new QWidget(contents);
    box_widget->setObjectName(QStringLiteral("box_widget"));
    box_widget->setStyleSheet(QString());
    row->addWidget(box_widget);
    row->addSpacerItem(new QSpacerItem(16, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    contentsLayout->addLayout(row, 0, 0);
    serial_pagescrollArea->setWidget(contents);
    pageLayout->addWidget(serial_pagescrollArea, 0, 0);
}

void SwSerialAppW::refresh(const QString &)
{
    // The children include the old layout as well as the boxes. It has to go too, because a widget
    // that still has a layout does not take a new one. The list is a copy, as each deletion
    // changes the widget's own.
    const QObjectList old = box_widget->children();
    qDeleteAll(old);
    groupList.clear();
    auto *boxes = new QVBoxLayout(box_widget);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(30);
    // Unique, so that repeated refreshes do not make one answer run the slot several times.
    connect(&serialConn, &Http_conn::sigGroupQueryAllListFinished2, this, &SwSerialAppW::onDealWithGroupList,
            Qt::UniqueConnection);
    serialConn.httpGroupQueryAllList2();
}

void SwSerialAppW::onDealWithGroupList(QVector<APPGROUP> &groups)
{
    connect(&serialConn, &Http_conn::sigGroupQueryTop6SoftwareListByGroupId2, this,
            &SwSerialAppW::onDealWithSeriesALLList, Qt::UniqueConnection);
    for (const APPGROUP &group : qAsConst(groups)) {
        // Stored before its request goes out, so that the answer can find the group's title and
        // image.
        groupList.append(group);
        serialConn.httpGroupQueryTop6SoftwareListByGroupId2(group.id);
    }
}

void SwSerialAppW::onDealWithSeriesALLList(QVector<APPDETAILS> &apps)
{
    // An empty answer names no group, so it gets no box; the layout exists only once refresh() has
    // run.
    if (apps.isEmpty() || !box_widget->layout())
        return;
    const QString groupId = apps.first().groupId;
    // Null when the id is not in the list; the box then gets an empty title and image.
    const APPGROUP *entry = CatalogueParts::findGroup(groupList, groupId);
    const QString image = entry ? entry->image : QString();
    auto *box = new AppBox(entry ? entry->title : QString(), box_widget);
    box->setGroupInfo(groupId, image);
    connect(box, &AppBox::sigBtnClicked, this, &SwSerialAppW::goToAppTypeAllPage);
    box->setContentLayout(cardLayout(apps));
    box_widget->layout()->addWidget(box);
}

// Two columns for more than two apps, else one row; the last two cards
// (or both of a short row) go without their line.
QLayout *SwSerialAppW::cardLayout(const QVector<APPDETAILS> &apps)
{
    const int n = apps.size();
    QGridLayout *grid = nullptr;
    QHBoxLayout *row = nullptr;
    if (n > 2) {
        grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(20);
    } else {
        row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(20);
    }
    for (int i = 0; i < n; ++i) {
        const APPDETAILS &app = apps.at(i);
        auto *card = new HotAppForm(this);
        card->setInfo(iconPathOrDefault(localIconPath(app.software), app.iconPath), app.title,
                      firstLine(app.description), app.star, app.status, app.size, app.software, app.id, -1, 0,
                      QString());
        connect(card, &HotAppForm::switchToAppDetailPage, this, &SwSerialAppW::goToAppDetailPage);
        // With six apps, i = 4 and 5 qualify, the bottom row; with one app, n - 2 is -1, so its
        // card qualifies.
        if (i >= n - 2)
            card->hideSplitLine();
        if (grid) {
            // Fills row by row: i = 3 goes to row 1, column 1.
            grid->addWidget(card, i / 2, i % 2);
        } else {
            row->addWidget(card);
            row->addStretch();
        }
    }
    return grid ? static_cast<QLayout *>(grid) : row;
}

void SwSerialAppW::goToAppDetailPage(QString id)
{
    emit sigGoToAppDetailPage(id);
}

void SwSerialAppW::goToAppTypeAllPage(QString groupId, QString groupName, QString groupImage)
{
    emit sigGoToAppTypeAllPage(groupId, groupName, groupImage);
}
