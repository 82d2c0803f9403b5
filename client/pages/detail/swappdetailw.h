#pragma once

#include "client/package/appinfo.h"
#include "client/server/serverrecords.h"
#include "client/widgets/swrootw.h"

#include <QElapsedTimer>
#include <QList>
#include <QReadWriteLock>
#include <QString>
#include <QVector>

class CommentW;
class Http_conn;
class PreviewLabel;
class QPixmap;
class QTimer;
class QVBoxLayout;
class AppActionArea;
class relatedAppW;

namespace Ui {
class SwAppDetailW;
}

// The page of one application: icon, name, version and the install/open
// action; five facts; screenshots; introduction and update log; security
// facts with the licence link; related apps (which open in this page); the
// comment box with its rating bar and the comment list, five at a time.
// Created once by the main window and reused for every app: refresh(id)
// loads an app, an empty id reloads the one shown (the retry after a failed
// load and a resize to another screenshot column count do that) and keeps the
// comment being written, its rating, the comments shown and the scroll
// position.
class SwAppDetailW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwAppDetailW(QWidget *parent = nullptr);
    ~SwAppDetailW() override;

    void refresh(const QString &id) override;

public slots:
    void refreshAppDetailPage(QString id);
    void onDealWithDetailData(APPDETAILS &apps);
    void onDealWithComment(QVector<APPCOMMENT> &comments);
    void on_issue_pushButton_clicked();
    void onCommentCommitSucceed(int starScore);
    void onCommentCommitFailed(QString reponse, int ret);
    void on_moreComment_pushButton_clicked();
    void on_detailPage_allComment_title_hot_pushButton_clicked();
    void on_detailPage_allComment_title_new_pushButton_clicked();
    void on_detailTop_up_open_pushButton_clicked();
    void setUserStar(int num);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Loading and the facts above the comments.
    void reloadShown();
    void startAfresh(const QString &id);
    void requestApp();
    void clearPage();
    void fillAppInfo(const APPDETAILS &app, const QString &iconPath);
    void showAppIcon(const APPDETAILS &app);
    void showFacts(const APPDETAILS &app);
    void showStarRow(int score);
    void showTexts(const APPDETAILS &app);
    void showSecurity(const APPDETAILS &app);
    void openLicence();

    // Screenshots; pictures of an earlier load never land.
    void showScreenshots(const QStringList &imgList);
    void layOutScreenshotRow(int shown);
    void onPicture(int index, const QByteArray &bytes);

    // Related apps.
    void buildRelatedCards(const QVector<relatedApp> &apps);
    void fillRelatedCards(int serial);

    // The action area, following the package's task.
    void buildActionArea();
    void showLargeFace(int state);

    // Comments.
    void showGuestName();
    void renewCommentConn();
    void resetCommentArea();
    void requestComments();
    void setOrderButtons(int order);
    Http_conn &server();

    Ui::SwAppDetailW *ui;
    QString currentId;
    int userStar = 0;
    int orderWay = 2;
    int pageSize = 5;
    int pageNo = 1;
    // The next page of comments asked for and not answered yet: a click
    // meanwhile asks nothing more, so pages never arrive twice or out of
    // order. Past the request's time limit it has failed and is asked again.
    QElapsedTimer nextPageAsked;
    AppInfo appInfo;
    AppActionArea *actionArea = nullptr;
    QWidget *largeFace = nullptr;
    QVBoxLayout *commentLayout = nullptr;
    QString protocolAddress;
    QList<PreviewLabel *> previewLabels;
    int placedPictures = 0;
    int columnCount = 2;
    // Reloads the app shown for a new column count once the resize settles.
    QTimer *columnReload = nullptr;
    int stretchIndex = -1;
    QVector<relatedApp> relatedApps;
    QList<relatedAppW *> relatedCards;
    QReadWriteLock pageLock;

    // Owns the picture and icon downloads of the shown detail reply; replaced
    // by every reply, so late pictures of an earlier app are dropped.
    QObject *pictureScope = nullptr;
    // Sends the comment requests; replaced at every reset of the comment
    // area, so replies for an earlier app, order or page are dropped.
    Http_conn *commentConn = nullptr;
    // Counts detail replies, so a pending related-card fill knows its load.
    int loadSerial = 0;
    // The load under way reloads the app shown: its reply keeps the scroll
    // position.
    bool keepPlace = false;
};
