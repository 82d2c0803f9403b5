/*
 * Shows one group of apps as a grid of check-box cards under a picture and installs the checked
 * ones together. loadGroup() records the group and sends the request; onDealWithAllApp() drops a
 * reply for another group, or else resets the counts and builds the cards. The cards report back
 * through signals, which keep checkedCount, checkableCount and the selected names in step with the
 * boxes. Those names outlive the cards, so a rebuilt grid can restore its marks. A resize that
 * changes the number of columns ends in another load, because the page keeps no copy of the
 * records.
 */
#include "client/pages/groups/swapptypeallw.h"

#include "client/package/brokenfixer.h"
#include "client/pages/common/catalogueparts.h"
#include "client/pages/common/listload.h"
#include "client/pages/common/pagescrollframe.h"
#include "client/pages/groups/serialappwithcheckboxform.h"
#include "client/pictures/picturebudget.h"
#include "client/server/webimage.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cusqdialog.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Has to equal the width SerialAppWithCheckBoxForm fixes for itself; the column count and the gaps
// are worked out from it.
const int kCardWidth = 380;
const int kLeftMargin = 26;
// The right margin is 16 beside a grid taller than the page and 26 beside a
// short one; columns are counted with the wider, so that none is cut off.
const int kNarrowRightMargin = 16;
const int kWideRightMargin = 26;

// Compares addresses after removing dot segments and a trailing slash, so the paths "/img/./a.png"
// and "/img/a.png" count as the same picture.
bool sameAddress(const QString &a, const QString &b)
{
    const auto normal = QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    return QUrl(a).adjusted(normal) == QUrl(b).adjusted(normal);
}

} // namespace

SwAppTypeAllW::SwAppTypeAllW(QWidget *parent)
    : SwRootW(parent)
    , load(new ListLoad(this))
{
    buildForm();
    webImage = new WebImage(this);
    connect(webImage, &WebImage::sigFinished, this, &SwAppTypeAllW::onPicture);
    // A burst of resizes reloads once, after the size has settled.
    settleTimer = new QTimer(this);
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(50);
    connect(settleTimer, &QTimer::timeout, this, &SwAppTypeAllW::settle);
}

SwAppTypeAllW::~SwAppTypeAllW() = default;

void SwAppTypeAllW::buildForm()
{
    setObjectName(QStringLiteral("SwAppTypeAllW"));
    setWindowTitle(QStringLiteral("Form"));
    resize(832, 581);
    scrollArea = addPageScrollFrame(this);
    QWidget *contents = scrollArea->widget();
    contentsLayout = new QHBoxLayout(contents);
    contentsLayout->setObjectName(QStringLiteral("horizontalLayout_54"));
    contentsLayout->setSpacing(0);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    contentsLayout->addItem(new QSpacerItem(kLeftMargin, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    auto *wrapper = new QWidget(contents);
    wrapper->setObjectName(QStringLiteral("show_cate_all_serialApp_wrapper_widget"));
    wrapper->setMinimumWidth(780);
    auto *column = new QVBoxLayout(wrapper);
    column->setObjectName(QStringLiteral("verticalLayout_36"));
    column->setSpacing(27);
    column->setContentsMargins(0, 0, 0, 0);
    bigImageLabel = new QLabel(wrapper);
    bigImageLabel->setObjectName(QStringLiteral("bigImage_label"));
    bigImageLabel->setMinimumSize(780, 250);
    bigImageLabel->setMaximumHeight(250);
    bigImageLabel->setScaledContents(true);
    bigImageLabel->setPixmap(QPixmap(QStringLiteral(":/image/swImage1.png")));
    column->addWidget(bigImageLabel);

    auto *content = new QWidget(wrapper);
    content->setObjectName(QStringLiteral("show_cate_all_serialApp_content_wrapper_widget"));
    content->setMinimumWidth(780);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setObjectName(QStringLiteral("verticalLayout_35"));
    contentColumn->setSpacing(0);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->addWidget(buildTitleRow(content));
    listWidget = new QWidget(content);
    listWidget->setObjectName(QStringLiteral("show_cate_all_serialApp_list_widget"));
    contentColumn->addWidget(listWidget);
    contentColumn->addStretch(1);
    column->addWidget(content);
    column->addStretch(1);
    contentsLayout->addWidget(wrapper);
    // Kept as a member because setRightMargin() changes its width with each answer; the layout
    // owns it.
    rightMargin = new QSpacerItem(kNarrowRightMargin, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    contentsLayout->addItem(rightMargin);

    // Connects the two on_..._clicked slots by object name, so it has to run after the check box
    // and the button exist and carry their names. Renaming either object without its slot leaves
    // the slot unconnected.
    QMetaObject::connectSlotsByName(this);
}

QWidget *SwAppTypeAllW::buildTitleRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("show_cate_all_serialApp_title_widget"));
    row->setFixedHeight(24);
    auto *layout = new QHBoxLayout(row);
    layout->setObjectName(QStringLiteral("horizontalLayout_55"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    titleLabel = new QLabel(row);
    titleLabel->setObjectName(QStringLiteral("serialAppTitle_label"));
    // Names come from the server: plain text, and wide enough for long ones.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setMinimumSize(75, 20);
    titleLabel->setMaximumHeight(20);
    titleLabel->setStyleSheet(QStringLiteral("font-family: 微软雅黑; font-size: 18px; font-weight: bold;"));
    titleLabel->setText(QStringLiteral("办公必备"));
    allCheckBox = new QCheckBox(row);
    allCheckBox->setObjectName(QStringLiteral("show_cate_all_serialApp_check_checkBox"));
    allCheckBox->setFixedSize(16, 16);
    auto *allLabel = new QLabel(QStringLiteral("全选"), row);
    allLabel->setObjectName(QStringLiteral("show_cate_all_serialApp_allselect_label"));
    allLabel->setFixedSize(25, 16);
    allLabel->setStyleSheet(QStringLiteral("font-family: 微软雅黑; font-size: 13px;"));
    installButton = new QPushButton(QStringLiteral("一键安装"), row);
    installButton->setObjectName(QStringLiteral("show_cate_all_serialApp_onkeyInstall_pushButton"));
    installButton->setFixedSize(77, 24);
    installButton->setStyleSheet(QStringLiteral("background: #007AFF; border-radius: 12px; color: #FFFFFF; "
                                                "font-size: 13px; font-weight: normal;"));
    layout->addWidget(titleLabel);
    failureNote = CatalogueParts::makeFailureNote(row);
    layout->addSpacing(10);
    layout->addWidget(failureNote);
    // The expanding spacer takes up the spare width, which keeps the check box, its label and the
    // button at the right edge however long the title is.
    layout->addItem(new QSpacerItem(561, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(allCheckBox);
    layout->addItem(new QSpacerItem(6, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    layout->addWidget(allLabel);
    layout->addItem(new QSpacerItem(18, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    layout->addWidget(installButton);
    return row;
}

// At a page width of 832 this gives 832 - 26 - 26 = 780 less the scroll bar. Two cards need 760,
// so they fit beside a bar of up to 20.
int SwAppTypeAllW::gridWidth() const
{
    return width() - kLeftMargin - kWideRightMargin - scrollBarWidth(scrollArea);
}

// Returns an empty list when the list area has no grid layout; the cast also turns away a layout
// of another kind.
QList<SerialAppWithCheckBoxForm *> SwAppTypeAllW::cards() const
{
    QList<SerialAppWithCheckBoxForm *> out;
    auto *grid = qobject_cast<QGridLayout *>(listWidget->layout());
    for (int i = 0; grid && i < grid->count(); ++i) {
        if (auto *card = qobject_cast<SerialAppWithCheckBoxForm *>(grid->itemAt(i)->widget()))
            out << card;
    }
    return out;
}

// ---- loading ---------------------------------------------------------------

void SwAppTypeAllW::clearList()
{
    // Only the widgets and the load state go. The selected names stay, and the counts keep their
    // old values until the next answer sets them.
    CatalogueParts::clearContainer(listWidget);
    load->clear();
}

queryPageListByID SwAppTypeAllW::groupRequest(const QString &groupId)
{
    queryPageListByID request;
    request.list = groupId;
    return request;
}

void SwAppTypeAllW::loadGroup(const QString &id, const QString &name, const QString &image)
{
    // A reload of the group shown keeps its cards, picture and place until
    // the answer; another group shows nothing of this one meanwhile.
    const bool reload = load->ask(groupRequest(id));
    if (!reload) {
        clearList();
        bigImageLabel->setPixmap(QPixmap());
        allCheckBox->setCheckState(Qt::Unchecked);
        resetScrollBar(scrollArea->verticalScrollBar());
        resetScrollBar(scrollArea->horizontalScrollBar());
        failureNote->hide();
    }
    // These are set before anything is requested, because isForCurrentGroup() and onPicture()
    // compare the replies with them.
    groupId = id;
    groupName = name;
    groupImage = image;
    titleLabel->setText(name);
    // Allows settle() to reload; before the first load a resize has no group to ask for.
    loadedOnce = true;
    // A reload keeps the group's picture; it is asked for while none came.
    const bool hasPicture = reload && bigImageLabel->pixmap() && !bigImageLabel->pixmap()->isNull();
    if (!hasPicture && isHttpUrl(image))
        webImage->get(image);
    else if (!hasPicture && !image.isEmpty())
        qWarning() << "SwAppTypeAllW: group picture with an address other than http(s) skipped:" << image;
    // A REST client per load: destroying the previous one drops its late
    // replies. Its outcome still drives the base's retries.
    delete loadConn;
    loadConn = new Http_conn(this);
    connect(loadConn, &Http_conn::getDataResult, &conn, &Http_conn::getDataResult);
    connect(loadConn, &Http_conn::sigQueryAllSoftwareListByGroupIdFinished, this,
            &SwAppTypeAllW::onDealWithAllApp);
    connect(loadConn, &Http_conn::getDataResult, this, [this](bool ok) {
        if (!ok)
            onLoadFailed();
    });
    // Sent last, when the handlers for the answer and for a failure are already connected.
    loadConn->httpQueryAllSoftwareListByGroupID(id);
}

// The request reports no cause: the words say only that it failed.
void SwAppTypeAllW::onLoadFailed()
{
    if (load->loadFailed() == ListLoad::Failure::KeepShown) {
        CatalogueParts::showFailureNote(failureNote, CatalogueParts::kUnknownFailureCode);
        return;
    }
    clearList();
    CatalogueParts::showLoadFailure(listWidget, CatalogueParts::kUnknownFailureCode);
}

// Empties the names only. Boxes on screen and checkedCount stay as they are until the grid is
// rebuilt, which is why refresh("1") clears the list as well.
void SwAppTypeAllW::clearSelection()
{
    QWriteLocker lock(&selectionLock);
    selectedNames.clear();
}

void SwAppTypeAllW::refresh(const QString &arg)
{
    // "1" opens the group anew: its checked cards go at once.
    if (arg == QLatin1String("1")) {
        clearSelection();
        clearList();
    }
    // loadGroup() takes references and assigns these same members, so it is given copies that
    // cannot change under it.
    loadGroup(QString(groupId), QString(groupName), QString(groupImage));
}

void SwAppTypeAllW::onGroupQueryAllList(const QString &type, const QString &name, const QString &image)
{
    loadGroup(type, name, image);
}

bool SwAppTypeAllW::isForCurrentGroup(const QVector<APPDETAILS> &apps) const
{
    // One record of another group rejects the whole reply. An empty reply names no group and
    // passes, so it shows as an empty group.
    for (const APPDETAILS &app : apps) {
        if (app.groupId != groupId)
            return false;
    }
    return true;
}

void SwAppTypeAllW::onDealWithAllApp(QVector<APPDETAILS> &apps)
{
    if (!isForCurrentGroup(apps)) {
        qWarning() << "SwAppTypeAllW: reply for another group dropped";
        return;
    }
    // The mutex is not recursive: nothing reached while the cards are built may call this slot
    // again on the same thread, or it would wait for itself.
    QMutexLocker lock(&buildMutex);
    clearList();
    // Has to follow clearList(), which also clears the load state that is set here.
    load->answer(groupRequest(groupId));
    load->show(groupRequest(groupId));
    failureNote->hide();
    // Set before any card exists, since the cards correct both counts while they are filled. With
    // five apps, two of them installed and one restored as checked, checkableCount goes from 5 to
    // 3 and checkedCount from 0 to 1.
    checkedCount = 0;
    checkableCount = apps.size();
    titleLabel->setText(groupName);
    allCheckBox->setEnabled(checkableCount > 0);
    if (apps.isEmpty())
        return;
    setRightMargin(apps.size() > visibleCardCount ? kNarrowRightMargin : kWideRightMargin);
    // The cards were created without a parent; setLayout() makes them children of listWidget,
    // which then owns them.
    listWidget->setLayout(cardGrid(apps));
}

void SwAppTypeAllW::setRightMargin(int width)
{
    rightMargin->changeSize(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // A layout does not notice changeSize() on its spacer; without invalidate() the old margin
    // would stay in use.
    contentsLayout->invalidate();
}

QGridLayout *SwAppTypeAllW::cardGrid(const QVector<APPDETAILS> &apps)
{
    const int c = qMax(1, columnCount);
    const int n = apps.size();
    // The cards from this index on form the bottom row and lose their split line. With two
    // columns, seven apps give 7 - 1 = 6, the single last card; six apps give 6 - 2 = 4, a full
    // row.
    const int lastRowStart = n % c ? n - n % c : n - c;
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    // From three columns on, the spare width is shared among the gaps: 1240 for three cards leaves
    // (1240 - 1140) / 2 = 50. Two columns use a fixed 20, as 2 * 380 + 20 = 780 is the wrapper's
    // minimum width. The test for c > 2 also keeps c - 1 from being zero, and qMax() prevents a
    // negative gap when the width no longer fits the columns.
    grid->setHorizontalSpacing(c > 2 ? qMax(0, (gridWidth() - kCardWidth * c) / (c - 1)) : 20);
    grid->setVerticalSpacing(12);
    for (int i = 0; i < n; ++i) {
        SerialAppWithCheckBoxForm *card = addCard(apps.at(i));
        if (i >= lastRowStart)
            card->hideSplitLine();
        grid->addWidget(card, i / c, i % c);
    }
    return grid;
}

SerialAppWithCheckBoxForm *SwAppTypeAllW::addCard(const APPDETAILS &app)
{
    auto *card = new SerialAppWithCheckBoxForm(this);
    // All connections come before setInfo(), which may already check or disable the box; a change
    // reported to nobody would leave the counts wrong.
    connect(card, &SerialAppWithCheckBoxForm::switchToAppDetailPage, this, &SwAppTypeAllW::goToAppDetailPage);
    connect(card, &SerialAppWithCheckBoxForm::checkStateChanged, this, &SwAppTypeAllW::itemCheckStateChanged);
    connect(card, &SerialAppWithCheckBoxForm::enableCheckChanged, this, &SwAppTypeAllW::itemEnableCheckChanged);
    connect(this, &SwAppTypeAllW::sigAllChecked, card, &SerialAppWithCheckBoxForm::setAllChecked);
    card->setInfo(iconPathOrDefault(localIconPath(app.software), app.iconPath), app.title,
                  firstLine(app.description), app.star, app.status, app.size, app.software, app.id, app.method,
                  app.isException, app.exceptionDesc);
    return card;
}

void SwAppTypeAllW::onPicture(const QString &url, const QByteArray &response)
{
    // Only the picture of the group shown; the reply may spell its address
    // differently.
    if (!sameAddress(url, groupImage))
        return;
    // Decoded to the label's size, which stretches it to its area; a picture
    // that arrives after the group changed is dropped.
    PictureBudget::decodeLater(response, bigImageLabel->size(), this, [this, url](const QImage &picture) {
        if (sameAddress(url, groupImage))
            bigImageLabel->setPixmap(QPixmap::fromImage(picture));
    });
}

// ---- selection ---------------------------------------------------------------

bool SwAppTypeAllW::isSelected(const QString &name) const
{
    // The lock is released on return, before the asking card checks its box and updateSelection()
    // takes the same lock for writing.
    QReadLocker lock(&selectionLock);
    return !name.isEmpty() && selectedNames.contains(name);
}

void SwAppTypeAllW::updateSelection(const QString &name, bool checked)
{
    if (name.isEmpty())
        return;
    QWriteLocker lock(&selectionLock);
    if (checked)
        selectedNames.append(name);
    else
        selectedNames.removeAll(name);
}

QStringList SwAppTypeAllW::selection() const
{
    QReadLocker lock(&selectionLock);
    return selectedNames;
}

void SwAppTypeAllW::itemCheckStateChanged(bool bchecked, QString sName)
{
    // Runs for clicks, for select-all and for restored marks alike. Setting allCheckBox from code
    // emits no clicked(), the signal its slot listens to, so nothing is sent back to the cards.
    checkedCount += bchecked ? 1 : -1;
    allCheckBox->setCheckState(checkedCount == checkableCount ? Qt::Checked : Qt::Unchecked);
    updateSelection(sName, bchecked);
}

void SwAppTypeAllW::itemEnableCheckChanged(bool benable)
{
    // A card unchecks its box before disabling it. If five of five are checked and one gets
    // installed, the counts pass through 4 of 5, which clears "全选", to 4 of 4, which sets it
    // again.
    checkableCount += benable ? 1 : -1;
    // A box that comes back enabled is unchecked, so "全选" no longer holds.
    const bool all = checkedCount > 0 && checkedCount == checkableCount;
    allCheckBox->setCheckState(all ? Qt::Checked : Qt::Unchecked);
    allCheckBox->setEnabled(checkableCount != 0);
}

void SwAppTypeAllW::on_show_cate_all_serialApp_check_checkBox_clicked(bool checked)
{
    // Each card that changes reports back during this emit. With three unchecked cards, "全选" is
    // cleared at 1 of 3 and 2 of 3 and set again at 3 of 3; the cards get the value of the click,
    // not that passing state.
    emit sigAllChecked(checked);
}

void SwAppTypeAllW::goToAppDetailPage(QString id)
{
    emit sigGoToAppDetailPage(id);
}

// ---- one-key install ----------------------------------------------------------

void SwAppTypeAllW::on_show_cate_all_serialApp_onkeyInstall_pushButton_clicked()
{
    if (!listWidget->layout())
        return;
    if (isAptUpdateRunning()) {
        showAptUpdateRunning();
        return;
    }
    // Apps with a server notice are not installed, as with their own
    // button; their notices are shown once the others are under way.
    QVector<AppInfo> notices;
    for (SerialAppWithCheckBoxForm *card : cards()) {
        if (!card->isChecked())
            continue;
        if (card->appInfo().isException)
            notices << card->appInfo();
        else
            card->installApp();
    }
    for (const AppInfo &info : qAsConst(notices))
        execGuardedDialog(0, QStringLiteral("提示"), noticeToRichText(info.exceptionDesc), QString(), {}, this);
}

// ---- size ----------------------------------------------------------------------

void SwAppTypeAllW::resizeEvent(QResizeEvent *event)
{
    SwRootW::resizeEvent(event);
    const int c = qMax(1, gridWidth() / kCardWidth);
    // The cards have a fixed width, so a resize that keeps the column count needs no new grid.
    if (c == columnCount)
        return;
    columnCount = c;
    const int extra = c == 2 ? 0 : 200;
    // Whole rows times columns: two columns at a height of 581 give (581 - 290) / 75 = 3 rows, so
    // 6 cards. For three or more columns, `extra` is the 200 by which settle() makes the picture
    // taller, 450 instead of 250.
    visibleCardCount = c * ((event->size().height() - 290 - extra) / 75);
    reloadOnSettle = true;
    // Starting a running timer begins its 50 ms again, so only the last resize of a burst gets
    // through to settle().
    settleTimer->start();
}

void SwAppTypeAllW::settle()
{
    bigImageLabel->setFixedHeight(columnCount <= 2 ? 250 : 450);
    if (reloadOnSettle && loadedOnce) {
        reloadOnSettle = false;
        // Goes to the server for the group already shown; the new columnCount takes effect when
        // the answer is laid out by cardGrid().
        loadGroup(QString(groupId), QString(groupName), QString(groupImage));
    }
}
