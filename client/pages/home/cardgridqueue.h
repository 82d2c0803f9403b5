#pragma once

#include "client/server/serverrecords.h"

#include <QObject>
#include <QPointer>
#include <QVector>

#include <deque>
#include <functional>

class AppBox;
class HotAppForm;
class QTimer;

// Builds the app-card grids of the home page's sections a few cards per
// event-loop turn. The group replies arrive back to back, and making all
// their cards in one go would hold the window up for a noticeable moment.
// A section gets its grid in one piece once its last card is made, so a
// section that has content has all of its cards. Sections are filled in the
// order they were queued, cards in reply order.
class CardGridQueue : public QObject
{
    Q_OBJECT
public:
    // Makes and fills one card (a child of `parent`); the queue places it.
    using MakeCard = std::function<HotAppForm *(const APPDETAILS &app, QWidget *parent)>;

    CardGridQueue(MakeCard makeCard, QObject *parent);
    ~CardGridQueue() override;

    // Queues the grid of `box`: `columns` cards a row, `spacing` between columns.
    void add(AppBox *box, const QVector<APPDETAILS> &apps, int columns, int spacing);
    bool isQueued(const AppBox *box) const;
    bool isEmpty() const { return jobs.empty(); }
    // Drops every pending grid and the cards made for it (a reload).
    void clear();

signals:
    // Every queued grid is in its section.
    void drained();

private:
    struct Job
    {
        QPointer<AppBox> box;
        QVector<APPDETAILS> apps;
        int columns = 1;
        int spacing = 0;
        QVector<QPointer<HotAppForm>> cards;
    };

    void buildSome();
    void makeNextCard(Job &job);
    static void layOut(Job &job);
    static void dropCards(Job &job);

    MakeCard makeCard;
    std::deque<Job> jobs;
    QTimer *turn;
};
