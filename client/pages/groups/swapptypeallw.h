#pragma once

#include "client/server/serverrecords.h"
#include "client/widgets/swrootw.h"

#include <QMutex>
#include <QPointer>
#include <QReadWriteLock>
#include <QStringList>
#include <QVector>

class ListLoad;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QTimer;
class SerialAppWithCheckBoxForm;
class WebImage;

// One group of the catalogue: the group's picture, its name, "全选" and
// "一键安装" over a grid of check-box app cards in the order of the server's
// reply. The main window keeps one instance for every group it opens.
//
// The checked apps are kept by display name and survive every rebuild of
// the grid (a reload, a change of the column count); opening the page anew or
// refresh("1") clears them. Each load runs on a REST client of its own, so a
// quick change of group never shows the earlier group's late reply; replies
// whose records name another group and pictures of another address are
// dropped as well. The page holds the group asked for as a ListLoad: a
// reload of the group shown keeps its cards until the answer, and a note
// beside the title says why a reload failed (the base retries).
class SwAppTypeAllW : public SwRootW
{
    Q_OBJECT
public:
    explicit SwAppTypeAllW(QWidget *parent = nullptr);
    ~SwAppTypeAllW() override;

    // Shows the group's name at once, clears the grid and the picture and
    // requests the group's apps and picture.
    void loadGroup(const QString &groupId, const QString &groupName, const QString &groupImage);
    void clearSelection();
    // "1" clears the selection and the grid first; any other argument keeps
    // them until the answer. Both reload the group shown.
    void refresh(const QString &arg) override;

    bool isSelected(const QString &name) const;
    void updateSelection(const QString &name, bool checked);
    QStringList selection() const;

    QString currentGroupId() const { return groupId; }
    int columns() const { return columnCount; }
    int visibleCards() const { return visibleCardCount; }
    int checkableCards() const { return checkableCount; }
    int checkedCards() const { return checkedCount; }
    QLabel *failureNoteLabel() const { return failureNote; }
    // The width the card grid has: the page less its side margins and the
    // vertical scroll bar.
    int gridWidth() const;
    // The cards of the grid in the reply's order.
    QList<SerialAppWithCheckBoxForm *> cards() const;

signals:
    void sigGoToAppDetailPage(QString id);
    void sigAllChecked(bool checked);

public slots:
    void onGroupQueryAllList(const QString &type, const QString &groupName, const QString &groupImage);
    void onDealWithAllApp(QVector<APPDETAILS> &apps);
    void goToAppDetailPage(QString id);
    void on_show_cate_all_serialApp_check_checkBox_clicked(bool checked);
    void on_show_cate_all_serialApp_onkeyInstall_pushButton_clicked();
    void itemCheckStateChanged(bool bchecked, QString sName);
    void itemEnableCheckChanged(bool benable);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    QWidget *buildTitleRow(QWidget *parent);
    void clearList();
    bool isForCurrentGroup(const QVector<APPDETAILS> &apps) const;
    void setRightMargin(int width);
    QGridLayout *cardGrid(const QVector<APPDETAILS> &apps);
    SerialAppWithCheckBoxForm *addCard(const APPDETAILS &app);
    void onPicture(const QString &url, const QByteArray &response);
    void settle();
    void onLoadFailed();
    // The request for a group's apps.
    static queryPageListByID groupRequest(const QString &groupId);

    QScrollArea *scrollArea;
    QHBoxLayout *contentsLayout;
    QSpacerItem *rightMargin;
    QLabel *bigImageLabel;
    QLabel *titleLabel;
    QCheckBox *allCheckBox;
    QPushButton *installButton;
    QWidget *listWidget;
    WebImage *webImage;
    QPointer<Http_conn> loadConn;
    QTimer *settleTimer;

    QString groupId;
    QString groupName;
    QString groupImage;
    int visibleCardCount = 6;
    int columnCount = 2;
    int checkableCount = 0;
    int checkedCount = 0;
    bool loadedOnce = false;
    ListLoad *load;
    QLabel *failureNote = nullptr;
    bool reloadOnSettle = false;
    mutable QReadWriteLock selectionLock;
    QStringList selectedNames;
    QMutex buildMutex;
};
