#include "client/pages/detail/swappdetailw.h"

#include "ui_swappdetailw.h"

#include "client/pages/detail/appdetailrules.h"
#include "client/pages/detail/commentw.h"
#include "client/pages/detail/relatedappw.h"
#include "client/server/httpconn.h"
#include "client/pictures/picturebudget.h"
#include "client/server/webimage.h"
#include "client/base/clientglobals.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/cusqdialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QReadLocker>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace {

// The list keeps one stretch, after its last row: one per page would pile up.
void dropTrailingStretch(QBoxLayout *layout)
{
    const int last = layout->count() - 1;
    if (last >= 0 && layout->itemAt(last)->spacerItem())
        delete layout->takeAt(last);
}

const int kIconSide = 80;
const int kFillDelayMs = 50;
// A next page of comments unanswered this long has failed: past the REST
// client's time limit of a request.
const int kNextCommentsLimitMs = 11000;
const int kRefreshRetryMs = 1000;
const char kDefaultAvatar[] = ":image/user_default_header_48px.png";
const char kTick[] = ":image/right_gou.png";
const char kCross[] = ":image/new_download_delete-icon.png";
const char kActionButtonStyle[] =
    "QPushButton{background: #007AFF;border-radius: 15px;color:#FFFFFF;font-size:14px;"
    "font-weight:regular;min-width:80px;max-width:80px;min-height:30px;max-height:30px;}";
const char kInstalledStyle[] = "QLabel { font-size: 23px; color: #888888}";

const char kOrderOnLeft[] =
    "QPushButton { background:#F0F0F0; border-top-left-radius:10px; "
    "border-bottom-left-radius:10px; color:#007AFF; font-size:13px; font-weight:regular; "
    "text-align:center; }";
const char kOrderOffLeft[] =
    "QPushButton { background:#F0F0F0; border-top-left-radius:10px; "
    "border-bottom-left-radius:10px; color:#333333;font-size:13px;font-weight:regular;"
    "text-align:center; }";
const char kOrderOnRight[] =
    "QPushButton { background:#F0F0F0; border-top-right-radius:10px; "
    "border-bottom-right-radius:10px; color:#007AFF; font-size:13px; font-weight:regular; "
    "text-align:center; }";
const char kOrderOffRight[] =
    "QPushButton { background:#F0F0F0; border-top-right-radius:10px; "
    "border-bottom-right-radius:10px; color:#333333;font-size:13px;font-weight:regular;"
    "text-align:center; }";

QPixmap iconPixmap(const QPixmap &pixmap)
{
    return PictureBudget::smoothScaled(pixmap, QSize(kIconSide, kIconSide), Qt::KeepAspectRatio);
}

// Deletes every child object of `widget`: its layout and what the layout held.
void deleteChildren(QWidget *widget)
{
    qDeleteAll(widget->children());
}

int showMessage(int type, const QString &title, const QString &text, QWidget *parent = nullptr)
{
    CusQDialog dialog(type, title, text, QString(), QStringList(), parent);
    return dialog.exec();
}

// A server icon address worth fetching, else nothing.
QString webIconOrNothing(const QString &address)
{
    return isWebAddress(address) ? address : QString();
}

} // namespace

SwAppDetailW::SwAppDetailW(QWidget *parent)
    : SwRootW(parent)
    , ui(new Ui::SwAppDetailW)
{
    ui->setupUi(this);
    ui->comment_widget->setStyleSheet(CommentW::listStyleSheet());
    previewLabels << ui->previewImage_label1 << ui->previewImage_label2;
    showGuestName();
    buildActionArea();

    connect(ui->userStarBar, &CusProgressBar::sigClicked, this, &SwAppDetailW::setUserStar);
    connect(ui->protocolName_label, &swUrlLabel::clicked, this, &SwAppDetailW::openLicence,
            Qt::DirectConnection);
    connect(&server(), &Http_conn::sigCommitCommentSucceed, this,
            &SwAppDetailW::onCommentCommitSucceed, Qt::UniqueConnection);
    connect(&server(), &Http_conn::sigCommitCommentFailed, this,
            &SwAppDetailW::onCommentCommitFailed, Qt::UniqueConnection);
    columnReload = new QTimer(this);
    columnReload->setSingleShot(true);
    columnReload->setInterval(kFillDelayMs);
    connect(columnReload, &QTimer::timeout, this, &SwAppDetailW::reloadShown);
    resetCommentArea();
}

SwAppDetailW::~SwAppDetailW()
{
    delete ui;
}

Http_conn &SwAppDetailW::server()
{
    return conn;
}

// ---- loading ---------------------------------------------------------------

void SwAppDetailW::refresh(const QString &id)
{
    if (!pageLock.tryLockForWrite()) {
        const QString again = id;
        QTimer::singleShot(kRefreshRetryMs, this, [this, again] { refresh(again); });
        return;
    }
    // An empty id reloads the app shown, as the retry after a failed load
    // does: what the user typed, rated and scrolled to stays, and so does
    // what the page shows until the new reply replaces it.
    keepPlace = id.isEmpty();
    if (!keepPlace)
        startAfresh(id);
    if (!currentId.isEmpty())
        requestApp();
    pageLock.unlock();
}

// The one way the app shown is loaded again, for a retry and a new column
// count alike.
void SwAppDetailW::reloadShown()
{
    refresh(QString());
}

void SwAppDetailW::startAfresh(const QString &id)
{
    // Another app is laid out for the columns of the moment anyway.
    columnReload->stop();
    clearPage();
    currentId = id;
    ui->userStarBar->setEnabled(true);
    resetScrollBar(ui->appDetail_scrollArea->verticalScrollBar());
}

void SwAppDetailW::requestApp()
{
    connect(&server(), &Http_conn::sigGetSoftwareByIdFinished, this, &SwAppDetailW::onDealWithDetailData,
            Qt::UniqueConnection);
    server().httpGetSoftwareById(currentId);
    // On a reload the comments already shown stay; a list still empty is
    // asked for again, by a fresh client, so an earlier answer cannot add
    // its rows twice.
    if (keepPlace && commentLayout->count() > 0)
        return;
    if (keepPlace)
        resetCommentArea();
    requestComments();
}

void SwAppDetailW::refreshAppDetailPage(QString id)
{
    refresh(id);
}

void SwAppDetailW::clearPage()
{
    // Pictures still on their way belong to the app shown so far.
    delete pictureScope;
    pictureScope = nullptr;

    ui->detailTop_up_icon_label->setPixmap(QPixmap());
    for (QLabel *label : {ui->detailTop_up_name_label, ui->detailTop_up_version_label,
                          ui->detailPage_cateDesc_label, ui->detailPageDownloadTotal_label,
                          ui->detailPageSizeTotal_label, ui->detailPagedateShow_label,
                          ui->appSummeryIntroduce_label, ui->updateLog_label,
                          ui->updateLogTime_label, ui->isSign_label, ui->isUserCheck_label,
                          ui->signDept_label, ui->auditor_label,
                          static_cast<QLabel *>(ui->protocolName_label)})
        label->clear();
    deleteChildren(ui->appStar_widget);
    ui->previewImage_label1->clear();
    ui->previewImage_label2->clear();

    deleteChildren(ui->releatedApp_widget);
    relatedApps.clear();
    relatedCards.clear();

    ui->headImage_label->setPixmap(QPixmap(QString::fromLatin1(kDefaultAvatar)));
    ui->comment_plainTextEdit->clear();
    ui->userStarBar->setStarValue(0);
    // A rating belongs to the app it was given for.
    userStar = 0;
    resetCommentArea();
    // The action belongs to the app shown so far: none until the next
    // app's record arrives, and none at all when it never does.
    appInfo = AppInfo();
    actionArea->setApp(appInfo);
}

void SwAppDetailW::onDealWithDetailData(APPDETAILS &app)
{
    if (app.id != currentId) {
        qDebug() << "SwAppDetailW: reply for app" << app.id << "dropped, showing" << currentId;
        return;
    }
    QReadLocker locker(&pageLock);
    ++loadSerial;
    delete pictureScope;
    pictureScope = new QObject(this);

    const QString iconPath = iconPathOrDefault(localIconPath(app.software),
                                               webIconOrNothing(app.iconPath));
    fillAppInfo(app, iconPath);
    protocolAddress = app.protocolAddress;
    showAppIcon(app);
    ui->detailTop_up_name_label->setText(app.title);
    ui->detailTop_up_version_label->setText(app.cversion);
    ui->detailPage_cateDesc_label->setText(app.categoryName);
    actionArea->setApp(appInfo);
    if (!keepPlace)
        resetScrollBar(ui->appDetail_scrollArea->verticalScrollBar());
    showStarRow(app.star);
    showFacts(app);
    showScreenshots(app.imgList);
    showTexts(app);
    showSecurity(app);
    buildRelatedCards(app.relatedList);
    const int serial = loadSerial;
    QTimer::singleShot(kFillDelayMs, this, [this, serial] { fillRelatedCards(serial); });
}

void SwAppDetailW::fillAppInfo(const APPDETAILS &app, const QString &iconPath)
{
    appInfo = AppInfo();
    appInfo.id = app.id;
    appInfo.star = app.star;
    appInfo.name = app.title;
    appInfo.pkgName = app.software;
    appInfo.iconPath = iconPath;
    appInfo.summary = app.description;
    appInfo.status = 0;
    appInfo.method = app.method;
    appInfo.size = app.size;
    appInfo.isException = app.isException;
    appInfo.exceptionDesc = app.exceptionDesc;
}

void SwAppDetailW::showAppIcon(const APPDETAILS &)
{
    const QString path = appInfo.iconPath;
    if (PictureBudget::isShipped(path)) {
        ui->detailTop_up_icon_label->setPixmap(iconPixmap(QPixmap(path)));
        return;
    }
    ui->detailTop_up_icon_label->setPixmap(iconPixmap(QPixmap(g_defaultIcon)));
    const auto show = [this](const QImage &icon) {
        if (!icon.isNull())
            ui->detailTop_up_icon_label->setPixmap(QPixmap::fromImage(icon));
    };
    const QSize side(kIconSide, kIconSide);
    if (!isWebAddress(path)) {
        PictureBudget::decodeFileLater(path, side, pictureScope, show);
        return;
    }
    auto *icon = new WebImage(pictureScope);
    connect(icon, &WebImage::sigFinished, this, [this, side, show](const QString &, const QByteArray &bytes) {
        PictureBudget::decodeLater(bytes, side, pictureScope, show);
    });
    icon->get(path);
}

void SwAppDetailW::showFacts(const APPDETAILS &app)
{
    ui->detailPageDownloadTotal_label->setText(formatDownloadCount(app.totalDownloadedCount));
    ui->detailPageSizeTotal_label->setText(formatByteSize(app.size, 2));
    ui->detailPagedateShow_label->setText(app.updatedTime2);
}

void SwAppDetailW::showStarRow(int score)
{
    deleteChildren(ui->appStar_widget);
    fillStarRow(ui->appStar_widget, score);
    // Centre the stars in their cell.
    auto *row = qobject_cast<QHBoxLayout *>(ui->appStar_widget->layout());
    if (!row)
        return;
    row->setSpacing(5);
    row->setContentsMargins(15, 0, 15, 0);
    row->insertStretch(0);
    row->addStretch();
}

void SwAppDetailW::showTexts(const APPDETAILS &app)
{
    ui->appSummeryIntroduce_label->setText(app.description);
    const bool hasLog = !app.updateLog.isEmpty();
    ui->updateHistory_wrap_widget->setVisible(hasLog);
    ui->updateLogTime_label->setVisible(hasLog);
    if (hasLog)
        ui->updateLog_label->setText(app.updateLog);
    ui->updateLog_label->setWordWrap(true);
    ui->updateLog_label->adjustSize();
    ui->updateLogTime_label->setText(app.updateLogTime);
}

void SwAppDetailW::showSecurity(const APPDETAILS &app)
{
    const bool signedApp = app.isSign == 1;
    ui->isSign_label->setPixmap(QPixmap(QString::fromLatin1(signedApp ? kTick : kCross)));
    if (signedApp)
        ui->signDept_label->setText(app.signDept.isEmpty() ? QStringLiteral("Tolvane")
                                                           : app.signDept);
    ui->isUserCheck_label->setPixmap(
        QPixmap(QString::fromLatin1(app.isUserCheck == 1 ? kTick : kCross)));
    ui->label_3->setVisible(!app.auditor.isEmpty());
    ui->auditor_label->setText(app.auditor);
    ui->protocolName_label->setText(app.protocolName);
}

void SwAppDetailW::openLicence()
{
    if (!isWebAddress(protocolAddress)) {
        qDebug() << "invaild address";
        return;
    }
    QDesktopServices::openUrl(QUrl(protocolAddress, QUrl::TolerantMode));
}

void SwAppDetailW::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int columns = screenshotColumns(width());
    if (columns == columnCount)
        return;
    columnCount = columns;
    // Restarted: a resize across several column counts reloads once.
    columnReload->start();
}

// ---- screenshots -------------------------------------------------------------

void SwAppDetailW::showScreenshots(const QStringList &imgList)
{
    placedPictures = 0;
    const int shown = qMin(imgList.size(), columnCount);
    layOutScreenshotRow(shown);
    for (int i = 0; i < shown; ++i) {
        if (!isWebAddress(imgList.at(i))) {
            previewLabels.at(i)->clear();
            continue;
        }
        auto *picture = new WebImage(pictureScope);
        connect(picture, &WebImage::sigFinished, this,
                [this, i](const QString &, const QByteArray &bytes) { onPicture(i, bytes); });
        picture->get(imgList.at(i));
    }
}

void SwAppDetailW::layOutScreenshotRow(int shown)
{
    auto *row = qobject_cast<QHBoxLayout *>(ui->preview_image_widget->layout());
    if (stretchIndex != -1) {
        delete row->takeAt(stretchIndex);
        stretchIndex = -1;
    }
    while (previewLabels.size() < shown) {
        auto *label = new PreviewLabel(ui->preview_image_widget);
        label->setMinimumSize(ui->previewImage_label1->minimumSize());
        label->setMaximumSize(ui->previewImage_label1->maximumSize());
        label->setSizePolicy(ui->previewImage_label1->sizePolicy());
        label->setScaledContents(true);
        previewLabels << label;
        row->addWidget(label);
    }
    for (int i = 0; i < previewLabels.size(); ++i)
        previewLabels.at(i)->setVisible(i < shown);
    // Fewer pictures than columns sit at the left of the row.
    if (shown < columnCount) {
        row->addStretch(0);
        stretchIndex = row->count() - 1;
    }
    row->setSpacing(screenshotSpacing(ui->preview_image_widget->width(), columnCount, shown));
}

void SwAppDetailW::onPicture(int index, const QByteArray &bytes)
{
    // Decoded no larger than the preview that shows it (full size while the
    // preview has no size yet).
    QSize shown;
    {
        QReadLocker locker(&pageLock);
        if (index < previewLabels.size() && !previewLabels.at(index)->size().isEmpty())
            shown = previewLabels.at(index)->size();
    }
    PictureBudget::decodeLater(bytes, shown, pictureScope, [this, index](const QImage &picture) {
        QReadLocker locker(&pageLock);
        if (index >= previewLabels.size())
            return;
        PreviewLabel *label = previewLabels.at(index);
        // Stretched to the label's area, a quick step whatever the picture's size.
        const QImage shown = picture.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        label->setRoundedPixmap(QPixmap::fromImage(shown), 6, 6);
        ++placedPictures;
    });
}

// ---- related apps --------------------------------------------------------------

void SwAppDetailW::buildRelatedCards(const QVector<relatedApp> &apps)
{
    deleteChildren(ui->releatedApp_widget);
    relatedCards.clear();
    relatedApps = apps;
    auto *grid = new QGridLayout(ui->releatedApp_widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(10);
    const int count = relatedApps.size();
    for (int i = 0; i < count; ++i) {
        auto *card = new relatedAppW(ui->releatedApp_widget);
        relatedCards << card;
        // Queued: the reload deletes the card whose button is being clicked.
        connect(card, &relatedAppW::switchToAppDetailPage, this, &SwAppDetailW::refreshAppDetailPage,
                Qt::QueuedConnection);
        // The last three cards need no separator below them.
        if (i >= count - 3)
            card->hideSplitLine();
        grid->addWidget(card, i / 3, i % 3);
    }
}

void SwAppDetailW::fillRelatedCards(int serial)
{
    if (serial != loadSerial)
        return;
    if (!pageLock.tryLockForWrite()) {
        // Busy further up this thread's stack: try again shortly.
        QTimer::singleShot(kFillDelayMs, this, [this, serial] { fillRelatedCards(serial); });
        return;
    }
    for (int i = 0; i < relatedCards.size() && i < relatedApps.size(); ++i) {
        const relatedApp &app = relatedApps.at(i);
        const QString icon = iconPathOrDefault(localIconPath(app.software),
                                               webIconOrNothing(app.iconPath));
        relatedCards.at(i)->setData(icon, app.title, firstLine(app.descripion), app.id);
    }
    pageLock.unlock();
}

// ---- action area -----------------------------------------------------------------

void SwAppDetailW::buildActionArea()
{
    actionArea = new AppActionArea(ui->detailTop_up_action_widget);
    ui->detailTop_up_action_widget->layout()->addWidget(actionArea);
    connect(actionArea, &AppActionArea::faceChanged, this, &SwAppDetailW::showLargeFace);
}

// The header shows "安装", "打开" and "已安装" larger than a card does: the
// area's own button or label gives way to a large one that acts the same.
void SwAppDetailW::showLargeFace(int state)
{
    if (largeFace) {
        retireFace(largeFace);
        largeFace = nullptr;
    }
    if (state != NotInstalled && state != Installed)
        return;
    // Faces replaced earlier may still wait for deletion: take the shown one.
    QWidget *small = nullptr;
    for (QWidget *face : actionArea->findChildren<QWidget *>()) {
        if (!face->isHidden())
            small = face;
    }
    if (!small)
        return;
    hideFace(small);
    if (auto *button = qobject_cast<QPushButton *>(small)) {
        auto *large = new CusPushButton(ui->detailTop_up_action_widget);
        large->setObjectName(QStringLiteral("detailAction_pushButton"));
        large->setText(button->text());
        large->setStyleSheet(QString::fromLatin1(kActionButtonStyle));
        connect(large, &QPushButton::clicked, this, &SwAppDetailW::on_detailTop_up_open_pushButton_clicked);
        largeFace = large;
    } else {
        auto *label = new QLabel(QStringLiteral("已安装"), ui->detailTop_up_action_widget);
        label->setObjectName(QStringLiteral("detailInstalled_label"));
        label->setStyleSheet(QString::fromLatin1(kInstalledStyle));
        largeFace = label;
    }
    ui->detailTop_up_action_widget->layout()->addWidget(largeFace);
    largeFace->show();
}

void SwAppDetailW::on_detailTop_up_open_pushButton_clicked()
{
    actionArea->on_appAction_pushButton_clicked();
}

// ---- comments and rating ---------------------------------------------------------

void SwAppDetailW::showGuestName()
{
    ui->nickname_label->setText(QStringLiteral("游客"));
}

void SwAppDetailW::renewCommentConn()
{
    // A new client: replies to the old one die with it.
    delete commentConn;
    commentConn = new Http_conn(this);
    connect(commentConn, &Http_conn::sigGetCommentsBySoftwareIdFinished, this,
            &SwAppDetailW::onDealWithComment);
}

void SwAppDetailW::resetCommentArea()
{
    // A new client for every list.
    renewCommentConn();
    nextPageAsked.invalidate();

    deleteChildren(ui->comment_widget);
    pageNo = 1;
    ui->allCommentNumber_label->setText(QStringLiteral("(共 0 条)"));
    ui->overComment_label->setText(QStringLiteral("暂无评论"));
    ui->overComment_label->show();
    ui->moreComment_pushButton->hide();
    commentLayout = new QVBoxLayout(ui->comment_widget);
    commentLayout->setContentsMargins(0, 0, 0, 0);
    commentLayout->setSpacing(0);
}

void SwAppDetailW::requestComments()
{
    if (!currentId.isEmpty())
        commentConn->httpGetCommentsBySoftwareId(currentId, orderWay, pageNo, pageSize);
}

void SwAppDetailW::onDealWithComment(QVector<APPCOMMENT> &comments)
{
    if (nextPageAsked.isValid()) {
        nextPageAsked.invalidate();
        ++pageNo;
    }
    if (comments.isEmpty())
        return;
    QReadLocker locker(&pageLock);
    const int total = comments.first().total;
    ui->allCommentNumber_label->setText(QStringLiteral("(共 %1 条)").arg(total));
    const bool more = total > pageNo * pageSize;
    ui->overComment_label->setVisible(!more);
    ui->moreComment_pushButton->setVisible(more);
    if (!more)
        ui->overComment_label->setText(QStringLiteral("已显示全部评论"));
    dropTrailingStretch(commentLayout);
    // Each page of rows in a block of its own: a page added later relays out
    // the blocks, whose rows keep their places, not every row of the list.
    auto *block = new QWidget(ui->comment_widget);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);
    for (const APPCOMMENT &comment : qAsConst(comments)) {
        // Made in place: a row handed to its parent later is restyled there.
        auto *row = new CommentW(block);
        row->setData(comment.id, QString(), maskUserName(comment.username), comment.content,
                     comment.commenttime, QString::number(comment.likeNum));
        blockLayout->addWidget(row);
    }
    commentLayout->addWidget(block);
    commentLayout->addStretch(0);
}

void SwAppDetailW::on_moreComment_pushButton_clicked()
{
    if (currentId.isEmpty())
        return;
    if (nextPageAsked.isValid() && !nextPageAsked.hasExpired(kNextCommentsLimitMs))
        return;
    // Asked before and never answered: a late answer must not add its rows too.
    if (nextPageAsked.isValid())
        renewCommentConn();
    nextPageAsked.start();
    commentConn->httpGetCommentsBySoftwareId(currentId, orderWay, pageNo + 1, pageSize);
}

void SwAppDetailW::on_detailPage_allComment_title_hot_pushButton_clicked()
{
    if (orderWay == 2)
        return;
    setOrderButtons(2);
    resetCommentArea();
    requestComments();
}

void SwAppDetailW::on_detailPage_allComment_title_new_pushButton_clicked()
{
    if (orderWay == 1)
        return;
    setOrderButtons(1);
    resetCommentArea();
    requestComments();
}

void SwAppDetailW::setOrderButtons(int order)
{
    orderWay = order;
    const bool newest = order == 1;
    ui->detailPage_allComment_title_new_pushButton->setStyleSheet(
        QString::fromLatin1(newest ? kOrderOnLeft : kOrderOffLeft));
    ui->detailPage_allComment_title_hot_pushButton->setStyleSheet(
        QString::fromLatin1(newest ? kOrderOffRight : kOrderOnRight));
}

void SwAppDetailW::setUserStar(int num)
{
    userStar = num / 10;
    qDebug() << "setUserStar:" << userStar;
    // A click at the very left is worth nothing and must not lock the bar.
    if (userStar >= 1 && userStar <= 10)
        ui->userStarBar->setEnabled(false);
}

void SwAppDetailW::on_issue_pushButton_clicked()
{
    const QString text = ui->comment_plainTextEdit->toPlainText();
    if (text.trimmed().isEmpty()) {
        showMessage(1, QStringLiteral("失败"), QStringLiteral("发布失败，评论内容不能为空"));
        return;
    }
    if (userStar == 0) {
        showMessage(1, QStringLiteral("失败"), QStringLiteral("发布失败,您还没有评分"));
        return;
    }
    ui->comment_plainTextEdit->setEnabled(false);
    ui->issue_pushButton->setEnabled(false);
    APPCOMMENT comment;
    comment.content = text;
    comment.softwareId = currentId;
    comment.userId = QString();
    comment.username = QString();
    comment.star = userStar;
    server().httpAddComment(comment);
}

void SwAppDetailW::onCommentCommitSucceed(int starScore)
{
    ui->comment_plainTextEdit->setEnabled(true);
    ui->issue_pushButton->setEnabled(true);
    showMessage(0, QStringLiteral("成功"), QStringLiteral("评论发布成功"));
    ui->comment_plainTextEdit->clear();
    showStarRow(starScore);
    resetCommentArea();
    requestComments();
}

void SwAppDetailW::onCommentCommitFailed(QString reponse, int ret)
{
    ui->comment_plainTextEdit->setEnabled(true);
    ui->issue_pushButton->setEnabled(true);
    // A refusal in the server's own words is shown as written, never as
    // markup; any other failure in the page's words (the log has the details).
    if (reponse.isEmpty()) {
        showMessage(1, QStringLiteral("失败"), QStringLiteral("评论发布失败，请稍后重试"));
        return;
    }
    showMessage(1, QStringLiteral("失败"),
                noticeToRichText(QStringLiteral("评论发布失败：%1 %2 !").arg(reponse).arg(ret)));
}
