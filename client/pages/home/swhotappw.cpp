/*
 * Fills a scrolling page with an advert carousel and sections of apps from server replies.
 * refresh() prepares a container and a new client, then queues the requests, which leave one per
 * event-loop turn; a group reply queues one more request per group, and app lists pass through the
 * card queue. Section replies are counted in loadStep(), and a load ends in finishLoadIfDone()
 * once no answer and no grid is pending, or else in failLoad(). New sections go into loadBox while
 * boxWidget is what the page shows; the two differ only while a reload is made aside.
 */
#include "client/pages/home/swhotappw.h"

#include "client/pages/common/appbox.h"
#include "client/pages/common/catalogueparts.h"
#include "client/pages/common/listload.h"
#include "client/pages/common/pagescrollframe.h"
#include "client/pages/home/cardgridqueue.h"
#include "client/server/webimage.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/carouselimagew.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/hotappform.h"
#include "client/widgets/publiciconwithappdetailform.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Widths in pixels. The card and picture widths decide how many fit in a row; the margins are the
// fixed spacers on either side of the page column.
const int kCardWidth = 380;
const int kPictureWidth = 248;
const int kLeftMargin = 26;
const int kRightMargin = 16;
// The lists every load asks for first: the type-1 groups, the two
// recommendations and the type-2 groups (each group's apps follow).
const int kFirstLists = 4;
// The home page's sections, asked for as one list.
const queryPageListByID kSections;

} // namespace

SwHotAppW::SwHotAppW(QWidget *parent)
    : SwRootW(parent)
{
    buildForm();
    // buildForm() creates the picture label after the two arrows under the same parent, so without
    // raising them the label would cover them.
    swLeft->raise();
    swRight->raise();
    carousel = new CarouselImageW(imageLabel);
    connect(carousel, &CarouselImageW::clicked, this, &SwHotAppW::goToAppDetailPage);
    webImage = new WebImage(this);
    connect(webImage, &WebImage::sigFinished, this, &SwHotAppW::onPicture);
    // A burst of resizes reloads once, after the size has settled.
    settleTimer = new QTimer(this);
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(50);
    connect(settleTimer, &QTimer::timeout, this, &SwHotAppW::settle);
    requestTimer = new QTimer(this);
    requestTimer->setSingleShot(true);
    requestTimer->setInterval(0);
    connect(requestTimer, &QTimer::timeout, this, &SwHotAppW::sendNextRequest);
    cardGrids = new CardGridQueue(
        [this](const APPDETAILS &app, QWidget *parent) { return makeCard(app, parent); }, this);
    connect(cardGrids, &CardGridQueue::drained, this, &SwHotAppW::finishLoadIfDone);
    load = new ListLoad(this);
    load->setDeadline(kLoadDeadlineMs);
    connect(load, &ListLoad::timedOut, this, [this] { failLoad(true); });
    // Connected after finishLoadIfDone(), and slots run in the order of connection, so a listener
    // of sigCardsPlaced finds a finished load already ended and its sections swapped in.
    connect(cardGrids, &CardGridQueue::drained, this, &SwHotAppW::sigCardsPlaced);
}

SwHotAppW::~SwHotAppW() = default;

void SwHotAppW::buildForm()
{
    setObjectName(QStringLiteral("SwHotAppW"));
    setWindowTitle(QStringLiteral("Form"));
    resize(832, 581);
    scrollArea = addPageScrollFrame(this);
    QWidget *contents = scrollArea->widget();

    auto *contentsLayout = new QGridLayout(contents);
    contentsLayout->setObjectName(QStringLiteral("gridLayout_3"));
    contentsLayout->setSpacing(0);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    contentsLayout->addItem(new QSpacerItem(kLeftMargin, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);
    auto *column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(30);
    // Kept so that finishLoadIfDone() can exchange the sections' container in its place in the
    // column.
    pageColumn = column;
    contentsLayout->addLayout(column, 0, 1);
    contentsLayout->addItem(new QSpacerItem(kRightMargin, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 2);

    const QString rounded = QStringLiteral("border-radius :  15px ;");
    switcherWidget = new QWidget(contents);
    switcherWidget->setObjectName(QStringLiteral("switcher_widget"));
    switcherWidget->setMinimumSize(780, 250);
    switcherWidget->setMaximumHeight(450);
    switcherWidget->setStyleSheet(rounded);
    auto *switcherLayout = new QGridLayout(switcherWidget);
    switcherLayout->setObjectName(QStringLiteral("gridLayout_2"));
    switcherLayout->setSpacing(0);
    switcherLayout->setContentsMargins(0, 0, 0, 0);
    switchContentWidget = new QWidget(switcherWidget);
    switchContentWidget->setObjectName(QStringLiteral("switchContent_widget"));
    switchContentWidget->setMinimumSize(780, 250);
    switchContentWidget->setMaximumHeight(450);
    switchContentWidget->setStyleSheet(rounded);
    switcherLayout->addWidget(switchContentWidget, 0, 0);

    // The arrows and the picture label lie in no layout, so their geometry is set by hand here and
    // again in settle() when the column count changes.
    swRight = new CusPushButton(switchContentWidget);
    swRight->setObjectName(QStringLiteral("swRight_pushButton"));
    swRight->setGeometry(758, 104, 22, 42);
    swRight->setMaximumSize(22, 42);
    swRight->setStyleSheet(QStringLiteral(
        "image: url(:/image/luobojiantou-right.png);\nborder-radius: 6px;\nbackground: rgba(255,255,255,0.2);"));
    swLeft = new CusPushButton(switchContentWidget);
    swLeft->setObjectName(QStringLiteral("swLeft_pushButton"));
    swLeft->setGeometry(0, 104, 21, 42);
    swLeft->setMaximumSize(22, 42);
    swLeft->setStyleSheet(QStringLiteral(
        "image: url(:/image/lunbojiantou_left.png);\nborder-radius: 6px;\nbackground: rgba(255,255,255,0.2);"));
    imageLabel = new QLabel(switchContentWidget);
    imageLabel->setObjectName(QStringLiteral("image_label"));
    imageLabel->setGeometry(0, 0, 780, 250);
    imageLabel->setMinimumSize(780, 250);
    imageLabel->setMaximumHeight(450);
    imageLabel->setStyleSheet(QStringLiteral("border-radius:15px;"));
    imageLabel->setScaledContents(true);

    boxWidget = new QWidget(contents);
    boxWidget->setObjectName(QStringLiteral("box_widget"));
    boxWidget->setMinimumWidth(780);
    loadBox = boxWidget;
    failureNote = CatalogueParts::makeFailureNote(contents);
    column->addWidget(switcherWidget);
    column->addWidget(failureNote);
    column->addWidget(boxWidget);
    // The stretch takes up spare height below, so a short page keeps its parts at the top.
    column->addStretch(1);

    // Connects the arrows to on_swLeft_pushButton_clicked() and on_swRight_pushButton_clicked() by
    // their object names. It has to run after the names are set, and renaming a button or its slot
    // alone breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

int SwHotAppW::gridWidth() const
{
    // A form 832 wide leaves 832 - 26 - 16 = 790 before the scroll bar is taken off.
    return width() - kLeftMargin - kRightMargin - scrollBarWidth(scrollArea);
}

void SwHotAppW::addSeparator(QLayout *layout)
{
    auto *line = new QLabel;
    line->setStyleSheet(QStringLiteral("background: #E9E9E9;"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    layout->addWidget(line);
}

// A new REST client per load: destroying the previous one drops its late
// replies. Its outcome still drives the base's retries.
Http_conn *SwHotAppW::startLoad()
{
    pendingRequests.clear();
    delete loadConn;
    loadConn = new Http_conn(this);
    connect(loadConn, &Http_conn::getDataResult, &conn, &Http_conn::getDataResult);
    // A recommendation list that failed fails the load.
    connect(loadConn, &Http_conn::getDataResult, this, [this](bool ok) {
        // Passes false because the connection to conn above already forwards this result;
        // failLoad() must not report it a second time.
        if (!ok)
            failLoad(false);
    });
    connect(loadConn, &Http_conn::sigAdQueryAllListFinished, this, &SwHotAppW::onDealWithCarouselData);
    connect(loadConn, &Http_conn::sigGroupQueryAllListFinished, this, &SwHotAppW::onDealWithGroupList);
    connect(loadConn, &Http_conn::sigRecommandQueryTop3ListByTypeFinished1, this,
            &SwHotAppW::onDealWithNewUpList);
    connect(loadConn, &Http_conn::sigRecommandQueryTop3ListByTypeFinished2, this,
            &SwHotAppW::onDealWithHotGameList);
    connect(loadConn, &Http_conn::sigGroupQueryTop6SoftwareListByGroupId, this,
            &SwHotAppW::onDealWithOtherList);
    return loadConn;
}

void SwHotAppW::clearSections()
{
    cardGrids->clear();
    // The children include the layout as well as the sections. It has to go too, because refresh()
    // gives the container a new one and a widget does not accept a second layout. The list is
    // copied first, since each deletion changes the original.
    const QObjectList children = boxWidget->children();
    qDeleteAll(children);
    groups.clear();
}

AppBox *SwHotAppW::addSection(const QString &title, bool viewAll)
{
    // Needs the layout that refresh() puts on loadBox beforehand. The section is appended, so the
    // order of calls is the order on the page.
    auto *box = new AppBox(title, loadBox);
    box->setViewAllHidden(!viewAll);
    loadBox->layout()->addWidget(box);
    return box;
}

bool SwHotAppW::showsContent() const
{
    // Looks in boxWidget and not in loadBox: sections still being made aside do not count as
    // shown.
    for (AppBox *box : boxWidget->findChildren<AppBox *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (box->hasContent())
            return true;
    }
    return false;
}

void SwHotAppW::dropAsideLoad()
{
    if (loadBox == boxWidget)
        return;
    // The queue is emptied first so that it holds no job for sections that go with the container.
    // The section pointers turn null by themselves when their boxes are destroyed.
    cardGrids->clear();
    delete loadBox;
    loadBox = boxWidget;
}

void SwHotAppW::refresh(const QString &arg)
{
    dropAsideLoad();
    // The replies of the previous load go with its client (startLoad).
    load->abandon();
    // ask() stands first in the condition so that it is called for every load, whatever the page
    // shows.
    if (load->ask(kSections, kFirstLists) && showsContent()) {
        // The shown sections stay until the new ones are complete.
        cardGrids->clear();
        // The groups belong to the load being made; the other branch empties them in
        // clearSections().
        groups.clear();
        // Belongs to no layout and stays hidden until finishLoadIfDone() puts it in the page
        // column.
        loadBox = new QWidget(boxWidget->parentWidget());
        loadBox->setObjectName(QStringLiteral("box_widget_next"));
        loadBox->setMinimumWidth(780);
        loadBox->hide();
    } else {
        clearSections();
        load->clear();
        failureNote->hide();
        resetScrollBar(scrollArea->verticalScrollBar());
    }
    Http_conn *client = startLoad();
    // The adverts are not among the kFirstLists answers, and their slot does not call loadStep(),
    // so the sections never wait for them.
    if (arg != QLatin1String("1"))
        queueRequest(client, [](Http_conn *l) { l->httpAdQueryAllList(); });
    auto *sections = new QVBoxLayout(loadBox);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(30);
    // The three fixed sections are added empty before any reply, which settles their order however
    // the replies arrive. Type-2 sections are appended below them as their apps come.
    hotBox = addSection(QStringLiteral("热门应用"), true);
    connect(hotBox, &AppBox::sigBtnClicked, this, &SwHotAppW::goToAppTypeAllPage);
    newBox = addSection(QStringLiteral("最新上架"), false);
    gameBox = addSection(QStringLiteral("热门游戏"), false);
    // Copied so that both recommendation requests ask for the same number, even if a resize comes
    // between their turns.
    const int pictures = pictureCount;
    // These four requests are the ones kFirstLists counts; adding or removing one means changing
    // that number too.
    queueRequest(client, [](Http_conn *l) { l->httpGroupQueryAllList(QStringLiteral("1"), QStringLiteral("1")); });
    queueRequest(client, [pictures](Http_conn *l) { l->httpRecommandQueryTopNList(QStringLiteral("1"), pictures); });
    queueRequest(client, [pictures](Http_conn *l) { l->httpRecommandQueryTopNList(QStringLiteral("2"), pictures); });
    queueRequest(client, [](Http_conn *l) { l->httpGroupQueryAllList(QStringLiteral("2"), QStringLiteral("1")); });
}

// Sending a request costs the GUI thread a few milliseconds, so a load sends
// its requests one per event-loop turn, in the order they were queued.
void SwHotAppW::queueRequest(Http_conn *client, std::function<void(Http_conn *)> send)
{
    pendingRequests.append({client, std::move(send)});
    requestTimer->start();
}

void SwHotAppW::onDealWithGroupList(QVector<APPGROUP> &groupList, QString type)
{
    auto *client = qobject_cast<Http_conn *>(sender());
    // A direct call has no sender, so the client of the current load is used instead.
    if (!client)
        client = loadConn;
    // Three full rows of cards: 2 columns ask for 6 apps, 3 columns for 9.
    const int pageSize = 3 * columns;
    for (const APPGROUP &group : groupList) {
        groups.append(group);
        const QString groupId = group.id;
        queueRequest(client, [groupId, type, pageSize](Http_conn *l) {
            l->httpGroupQueryTopNSoftwareListByGroupId(groupId, type, pageSize);
        });
        load->expectMore(1);
    }
    // Counted only after the groups' own lists have been added to the expected ones. The other way
    // round, a group reply that came last would leave nothing awaited and end the load before its
    // apps were asked for. With three groups, three answers are added and one is taken off. An
    // empty group list still counts as answered.
    loadStep();
}

void SwHotAppW::loadStep()
{
    load->answer(kSections);
    finishLoadIfDone();
}

// Every list answered and every grid made: a load made aside takes the
// place of the sections shown.
void SwHotAppW::finishLoadIfDone()
{
    // Reached both from a reply and from the card queue running dry, so whichever comes last ends
    // the load. The under-way test keeps a drained queue from ending a load that has already ended
    // or failed.
    if (load->isAwaiting() || !cardGrids->isEmpty() || !load->isUnderWay())
        return;
    load->end();
    if (loadBox != boxWidget) {
        QWidget *old = boxWidget;
        pageColumn->replaceWidget(old, loadBox);
        delete old;
        // From here loadBox and boxWidget are the same again, which is how the rest of the class
        // knows that no reload is being made aside.
        boxWidget = loadBox;
        boxWidget->setObjectName(QStringLiteral("box_widget"));
        boxWidget->show();
        resetScrollBar(scrollArea->verticalScrollBar());
    }
    load->show(kSections);
    failureNote->hide();
}

// A load made aside goes, and the sections shown stay with a note; a load
// on the page itself keeps what it has shown. `askRetry`: the load ran out
// of time, which no request reports, so the base is told here.
void SwHotAppW::failLoad(bool askRetry)
{
    // Once a load has ended or failed, further failed requests are ignored; a timeout always goes
    // on.
    if (!load->isUnderWay() && !askRetry)
        return;
    load->end();
    pendingRequests.clear();
    if (loadBox != boxWidget) {
        dropAsideLoad();
        // Its late replies must not reach the sections shown; it may be
        // the sender of this very call.
        if (loadConn) {
            // Disconnecting silences the client at once, while its deletion waits for the event
            // loop because one of its signals may still be on the call stack. Clearing the pointer
            // keeps startLoad() from deleting it earlier.
            loadConn->disconnect();
            loadConn->deleteLater();
            loadConn = nullptr;
        }
    }
    // Whatever sections the page shows stay, and a reload is made aside.
    if (showsContent()) {
        load->show(kSections);
        CatalogueParts::showFailureNote(failureNote, askRetry ? CatalogueParts::kNoAnswerCode
                                                              : CatalogueParts::kUnknownFailureCode);
    } else {
        load->clear();
    }
    // Comes last, so that whatever it sets off finds the load ended and the page settled.
    if (askRetry)
        emit conn.getDataResult(false);
}

void SwHotAppW::sendNextRequest()
{
    if (pendingRequests.isEmpty())
        return;
    // Taken off the list before it is sent, so changes made to the list during the send cannot
    // send it twice.
    const PendingRequest request = pendingRequests.takeFirst();
    if (request.load) // else its load has been dropped
        request.send(request.load);
    if (!pendingRequests.isEmpty())
        requestTimer->start();
}

AppBox *SwHotAppW::sectionOfGroup(const QString &groupId) const
{
    // Searches the container being filled. During a reload aside, the shown page may hold a
    // section for the same group, and that one must not keep the new one from being made.
    for (AppBox *box : loadBox->findChildren<AppBox *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (box->groupId() == groupId)
            return box;
    }
    return nullptr;
}

// The reply counts once its grid is queued: a load whose other grids are all
// placed would otherwise end before this one is made, and a reload would then
// drop it from the sections it keeps.
void SwHotAppW::onDealWithOtherList(QVector<APPDETAILS> &apps, QString type)
{
    queueGroupGrid(apps, type);
    loadStep();
}

void SwHotAppW::queueGroupGrid(const QVector<APPDETAILS> &apps, const QString &type)
{
    // Leaving early here or below does not hold up the load, because onDealWithOtherList() counts
    // the reply in either case.
    if (apps.isEmpty() || !hotBox)
        return;
    // The reply names only its type, so the group is read from its first app.
    const QString groupId = apps.first().groupId;
    const APPGROUP *entry = CatalogueParts::findGroup(groups, groupId);
    if (type == QLatin1String("1")) {
        // The section has no content until its last card is made, so a grid still in the queue has
        // to be checked for as well.
        if (hotBox->hasContent() || cardGrids->isQueued(hotBox))
            return; // one grid per section: a second type-1 group is not shown
        hotBox->setGroupInfo(groupId, entry ? entry->image : QString());
        cardGrids->add(hotBox, apps, columns, gridSpacing());
    } else if (type == QLatin1String("2")) {
        if (!entry || entry->title.isEmpty() || sectionOfGroup(entry->id))
            return; // unknown or nameless group, or one that already has its section
        // The section takes its place now; its cards follow over a few turns.
        AppBox *box = addSection(entry->title, true);
        // Set before the cards exist, so that sectionOfGroup() already finds this section and a
        // repeated reply for the group adds no second one.
        box->setGroupInfo(entry->id, entry->image);
        connect(box, &AppBox::sigBtnClicked, this, &SwHotAppW::goToAppTypeAllPage);
        cardGrids->add(box, apps, columns, gridSpacing());
    }
}

// Columns of cards share the width of the "热门应用" section; two columns
// keep a fixed gap.
int SwHotAppW::gridSpacing() const
{
    const int c = columns;
    // Spreads the width left over by the cards across the gaps: 1200 pixels with 3 columns give
    // (1200 - 1140) / 2 = 30. The quotient is rounded down, so the row never exceeds the width.
    return c > 2 ? (gridWidth() - c * kCardWidth) / (c - 1) : 20;
}

HotAppForm *SwHotAppW::makeCard(const APPDETAILS &app, QWidget *parent)
{
    auto *card = new HotAppForm(parent);
    card->setInfo(iconPathOrDefault(localIconPath(app.software), app.iconPath), app.title,
                  firstLine(app.description), app.star, app.status, app.size, app.software, app.id, app.method,
                  0, QString());
    connect(card, &HotAppForm::switchToAppDetailPage, this, &SwHotAppW::goToAppDetailPage);
    return card;
}

bool SwHotAppW::isFilling() const
{
    return !cardGrids->isEmpty();
}

void SwHotAppW::onDealWithHotAppList(QVector<HOTAPPS> hotApps)
{
    // The first list to arrive gets the section: this one gives way to a type-1 group already
    // shown or queued, and queueGroupGrid() does the same in return.
    if (hotApps.isEmpty() || !hotBox || hotBox->hasContent() || cardGrids->isQueued(hotBox))
        return;
    // Converted to the record type of the group lists so that the same queue and makeCard() serve
    // both.
    QVector<APPDETAILS> apps;
    for (const HOTAPPS &hot : hotApps) {
        APPDETAILS app;
        app.software = hot.packageName;
        app.iconPath = hot.icon;
        app.title = hot.softwareTitle;
        app.description = hot.description;
        app.star = hot.star.toInt();
        app.size = hot.size;
        app.id = hot.softwareId;
        app.method = -1;
        apps << app;
    }
    hotBox->setGroupInfo(hotApps.first().id, QString());
    cardGrids->add(hotBox, apps, columns, 20);
}

void SwHotAppW::fillPictureRow(AppBox *box, const QVector<APPRECOMMAND> &apps)
{
    // The row is built within this call, not through the card queue, so checking for content is
    // enough to keep it from being filled twice.
    if (apps.isEmpty() || !box || box->hasContent())
        return;
    const int n = qMax(1, pictureCount);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (const APPRECOMMAND &app : apps) {
        auto *tile = new PublicIconWithAppDetailForm;
        tile->setInfo(app.img, app.softwareTitle, app.description, app.softwareId);
        connect(tile, &PublicIconWithAppDetailForm::sigGoToAppDetailPage, this, &SwHotAppW::goToAppDetailPage);
        row->addWidget(tile);
    }
    // A row that is not full keeps its pictures at the left with a fixed gap, the stretch taking
    // the rest. A single-picture row goes this way too, since the division below would be by zero.
    if (apps.size() < n || n == 1) {
        row->addStretch(1);
        row->setSpacing(18);
    } else {
        // With 1200 pixels and 4 pictures the gap is (1200 - 992) / 3 = 69.
        row->setSpacing(qMax(0, (gridWidth() - n * kPictureWidth) / (n - 1)));
    }
    box->setContentLayout(row);
}

void SwHotAppW::onDealWithNewUpList(QVector<APPRECOMMAND> &recommandApps)
{
    fillPictureRow(newBox, recommandApps);
    // Counts the reply even when its list was empty and no row was made; otherwise the load would
    // wait until its deadline.
    loadStep();
}

void SwHotAppW::onDealWithHotGameList(QVector<APPRECOMMAND> &recommandApps)
{
    fillPictureRow(gameBox, recommandApps);
    loadStep();
}

void SwHotAppW::onDealWithCarouselData(const QVector<ADLISTS> &adLists)
{
    // Kept because a picture reply brings only its address, from which onPicture() has to find the
    // advert and its app id.
    adverts = adLists;
    carousel->clearImages();
    for (const ADLISTS &ad : adverts) {
        if (isHttpUrl(ad.img))
            webImage->get(ad.img);
        else
            qWarning() << "SwHotAppW: advert picture with an address other than http(s) skipped:" << ad.img;
    }
    // The pictures have only been asked for at this point; onPicture() adds each one as it
    // arrives.
    carousel->start();
}

void SwHotAppW::onPicture(const QString &url, const QByteArray &response)
{
    carouselHasImages = true;
    // The reply may spell the address differently from the advert.
    const QUrl got(url);
    QString sid;
    for (const ADLISTS &ad : adverts) {
        // Both sides are normalised, so a path such as /a/../b.png matches /b.png. The first
        // matching advert wins, and a picture without a match is still added, with an empty id.
        if (QUrl(ad.img).adjusted(QUrl::NormalizePathSegments) == got.adjusted(QUrl::NormalizePathSegments)) {
            sid = ad.softwareId;
            break;
        }
    }
    carousel->addImage(sid, response);
    carousel->moveBy(0);
}

void SwHotAppW::resizeEvent(QResizeEvent *event)
{
    SwRootW::resizeEvent(event);
    // Only a new column count changes the page: the carousel keeps its size
    // (that of the form while there are two columns) and the sections stay.
    const int c = qMax(1, gridWidth() / kCardWidth);
    // A grid width of 1200 gives 1200 / 380 = 3 columns, and so does every width from 1140 to
    // 1519.
    if (c == columns)
        return;
    columns = c;
    // Worked out only when the column count changes, so cards and pictures per row change
    // together: a width of 1200 gives 3 and 4.
    pictureCount = qMax(1, gridWidth() / kPictureWidth);
    settleTimer->start();
}

bool SwHotAppW::isSettling() const
{
    return settleTimer->isActive();
}

void SwHotAppW::settle()
{
    // Up to two columns the carousel keeps the height it has in buildForm(); from three on it
    // takes the maximum height set there.
    const int h = columns <= 2 ? 250 : 450;
    switcherWidget->setFixedHeight(h);
    switchContentWidget->setFixedHeight(h);
    const int w = qMax(switchContentWidget->minimumWidth(), gridWidth());
    imageLabel->setFixedSize(w, h);
    carousel->setFixedSize(w, h);
    carousel->moveBy(0);
    // Puts the 42-pixel arrows at about mid-height: (250 - 42) / 2 is 104 and (450 - 42) / 2 is
    // 204.
    const int top = h == 250 ? 105 : 205;
    swLeft->setGeometry(0, top, 21, 42);
    // The button is 22 wide, so it ends 6 pixels short of the right edge.
    swRight->setGeometry(w - 28, top, 22, 42);
    // The number of apps asked for per group and of pictures per row follow the new column count,
    // so the sections are loaded again. The adverts do not depend on it and are left alone.
    refresh(QStringLiteral("1"));
}

// Passes on clicks from the carousel, the cards and the picture tiles alike, so listeners need to
// connect to the page only.
void SwHotAppW::goToAppDetailPage(QString id)
{
    emit sigGoToAppDetailPage(id);
}

void SwHotAppW::goToAppTypeAllPage(QString groupId, QString groupName, QString groupImage)
{
    emit sigGoToAppTypeAllPage(groupId, groupName, groupImage);
}

void SwHotAppW::goToAllAppPage()
{
    emit sigGoToAllAppPage();
}

// Connected by name in buildForm(), as is its counterpart for the right arrow.
void SwHotAppW::on_swLeft_pushButton_clicked()
{
    carousel->moveBy(-1);
}

void SwHotAppW::on_swRight_pushButton_clicked()
{
    carousel->moveBy(1);
}
