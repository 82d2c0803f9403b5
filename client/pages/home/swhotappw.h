#pragma once

#include "client/server/serverrecords.h"
#include "client/widgets/swrootw.h"

#include <QPointer>
#include <QVector>

#include <functional>

class AppBox;
class CardGridQueue;
class CarouselImageW;
class CusPushButton;
class HotAppForm;
class ListLoad;
class QLabel;
class QLayout;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class WebImage;

// The home page: the advert carousel, the sections "热门应用" (app cards of
// the type-1 index group), "最新上架" and "热门游戏" (picture rows of the
// recommendations) and one app-card section per type-2 index group.
//
// Every load runs on a REST client of its own; starting a load drops the
// previous one, so late replies of an earlier load never reach the sections
// of the current one. A page whose last load ended shown keeps it while the
// next one is made aside; the new sections take its place once all their
// lists have answered, and a load that fails or does not end in time is
// dropped, the page saying why above the sections it keeps (the base
// retries). A first load, or one over a load still under way, fills the page
// as its replies come.
class SwHotAppW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwHotAppW(QWidget *parent = nullptr);
    ~SwHotAppW() override;
    // "1" reloads the sections only; anything else asks for the adverts too.
    void refresh(const QString &arg) override;
    bool hasCarouselImages() const { return carouselHasImages; }

    int columnCount() const { return columns; }
    int pictureCountPerRow() const { return pictureCount; }
    // True from a change of the column count until the page has settled.
    bool isSettling() const;
    // True while app cards of the current load are still being made.
    bool isFilling() const;
    // True while a reload is made aside, the sections shown staying.
    bool isReloadingAside() const { return loadBox != boxWidget; }
    QLabel *failureNoteLabel() const { return failureNote; }
    // A load not ended this long after it started has failed.
    static constexpr int kLoadDeadlineMs = 25000;
    // The width the card grids have: the page less its side margins and
    // the vertical scroll bar.
    int gridWidth() const;
    // Appends a one-pixel grey line to `layout`.
    static void addSeparator(QLayout *layout);

signals:
    // Every section's cards that have come so far are in place (more may
    // follow with later replies).
    void sigCardsPlaced();
    void sigGoToAppDetailPage(QString id);
    void sigGoToAppTypeAllPage(QString grouId, QString groupName, QString groupImage);
    void sigGoToAllAppPage();

public slots:
    void onDealWithCarouselData(const QVector<ADLISTS> &adLists);
    void onDealWithHotAppList(QVector<HOTAPPS> hotApps);
    void onDealWithNewUpList(QVector<APPRECOMMAND> &recommandApps);
    void onDealWithHotGameList(QVector<APPRECOMMAND> &recommandApps);
    void onDealWithGroupList(QVector<APPGROUP> &groupList, QString type);
    void onDealWithOtherList(QVector<APPDETAILS> &apps, QString type);
    void goToAppDetailPage(QString id);
    void goToAppTypeAllPage(QString groupId, QString groupName, QString groupImage);
    void goToAllAppPage();
    void on_swLeft_pushButton_clicked();
    void on_swRight_pushButton_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    Http_conn *startLoad();
    void clearSections();
    AppBox *addSection(const QString &title, bool viewAll);
    AppBox *sectionOfGroup(const QString &groupId) const;
    int gridSpacing() const;
    HotAppForm *makeCard(const APPDETAILS &app, QWidget *parent);
    void fillPictureRow(AppBox *box, const QVector<APPRECOMMAND> &apps);
    void onPicture(const QString &url, const QByteArray &response);
    void settle();
    void sendNextRequest();
    // One list of the current load has answered.
    void loadStep();
    void queueGroupGrid(const QVector<APPDETAILS> &apps, const QString &type);
    void finishLoadIfDone();
    void failLoad(bool askRetry);
    void dropAsideLoad();
    bool showsContent() const;

    // A request of a load, waiting for its turn.
    struct PendingRequest
    {
        QPointer<Http_conn> load;
        std::function<void(Http_conn *)> send;
    };
    void queueRequest(Http_conn *load, std::function<void(Http_conn *)> send);

    QScrollArea *scrollArea;
    QWidget *switcherWidget;
    QWidget *switchContentWidget;
    QLabel *imageLabel;
    CusPushButton *swLeft;
    CusPushButton *swRight;
    QWidget *boxWidget;
    // The sections' container the current load fills: boxWidget, or one
    // made aside while the shown sections stay.
    QWidget *loadBox;
    QVBoxLayout *pageColumn;
    QLabel *failureNote;
    // The page's one list: all its sections, asked for as one load.
    ListLoad *load;
    CarouselImageW *carousel;
    WebImage *webImage;
    QPointer<Http_conn> loadConn;
    QTimer *settleTimer;
    QTimer *requestTimer;
    QVector<PendingRequest> pendingRequests;
    CardGridQueue *cardGrids;
    QVector<APPGROUP> groups;
    QPointer<AppBox> hotBox;
    QPointer<AppBox> newBox;
    QPointer<AppBox> gameBox;
    QVector<ADLISTS> adverts;
    int columns = 2;
    int pictureCount = 3;
    bool carouselHasImages = false;
};
