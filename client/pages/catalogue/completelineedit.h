#pragma once

#include "client/server/serverrecords.h"

#include <QLineEdit>
#include <QListView>
#include <QModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVector>

class CusPushButton;
class Http_conn;
class QStringListModel;
class QTimer;

// The title bar's search box. One second after the user's last keystroke it
// asks the store server for up to three matching apps and offers their titles
// in a popup below the box; a click into the empty box offers the last three
// searches instead. Choosing an entry (click, or Enter while the popup is
// open) puts its text into the box and emits sigGotoSearch(); Enter with the
// popup closed is left to the box's own returnPressed().
//
// Only the user's edits ask for suggestions: text the program sets opens
// nothing, and the first edit after a search ends the "completing" pause that
// the main window sets. Each suggestion request has its own server client, so
// only the answer for the text the box holds now is ever shown.
class CompleteLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CompleteLineEdit(QWidget *parent = nullptr);
    ~CompleteLineEdit() override;

    // Replaces the history offered by the empty box (the file, when it
    // holds entries, wins over it at the next click).
    void setHistory(const QStringList &history);
    QStringList history() const { return historyList; }
    // While set, typing neither asks for nor shows suggestions.
    void setCompleting(bool completing);
    bool isCompleting() const { return completing; }

    // The popup window, its list and its "清除历史" button (built on the
    // first call or the first suggestion).
    QWidget *popup() const;
    QListView *popupListView() const;
    CusPushButton *clearHistoryButton() const;
    // Text of the suggestion request under way or answered last; empty
    // before the first.
    QString lastTipsText() const { return tipsText; }

    static constexpr int kTipsDelayMs = 1000;
    static constexpr int kTipsCount = 3;
    static constexpr int kPopupWidth = 325;

Q_SIGNALS:
    void sigGotoSearch(QString text);

public Q_SLOTS:
    void setCompleter(QString text);
    void completeText(QModelIndex index);
    void dealSigSearchSoftwareFinished(QVector<APPDETAILS> &apps, bool isSearchTips = false);
    void doSearchKeyWordforTips();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    virtual void handleFocusIn(QFocusEvent *event);

private:
    void buildPopup();
    void onUserEdit();
    void showPopup(const QStringList &list);
    void hidePopup();
    void selectRow(int row);
    void choose(const QString &text);
    bool loadSearchHistory();
    void clearHistory();

    QStringList historyList;
    QListView *popupList = nullptr;
    QStringListModel *popupModel = nullptr;
    QTimer *tipsTimer = nullptr;
    QPointer<Http_conn> tipsConn; // the request whose answer may be shown
    QString tipsText;
    bool completing = false;
    bool userEdit = false; // the text change under way comes from the user
    QWidget *popupWidget = nullptr;
    CusPushButton *clearButton = nullptr;

    // Row height of the list and height of the button row, the heights a new
    // child widget has before any layout ran.
    static int rowHeight;
    static int buttonRowHeight;
};

// A list view without a background of its own. Not used by the box.
class MyListView : public QListView
{
    Q_OBJECT
public:
    explicit MyListView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
