#pragma once

#include "client/server/serverrecords.h"

#include <QHash>
#include <QObject>
#include <QVector>

class QTimer;

// The list a page asks the server for, held by the page: what it asks for
// now, what it shows, and how many replies are still to come.
//
// A reply or a failure counts only when it answers a request asked for now;
// anything else is late and dropped. Asking again for the very list shown
// (a reload, the base's retry) keeps it until the answer; asking for any
// other list means the page shows nothing of the old one meanwhile. A failure
// of what is asked keeps the list shown, with a note, when that is the list
// asked for; else nothing is shown and the page says why in its place.
//
// Usually one request is asked for at a time; a page with tabs may ask for a
// request of each tab at once (`askAlso`), telling them apart by their
// `list`. The answer each of them got is remembered until the next ask.
class ListLoad : public QObject
{
    Q_OBJECT
public:
    // What a failure does to the page.
    enum class Failure {
        Ignored,   // late: it says nothing of what is asked now
        KeepShown, // the list shown is the one asked for: it stays, with a note
        Cleared,   // nothing of the list asked for is shown: say why in its place
    };

    explicit ListLoad(QObject *parent = nullptr);

    // A load whose replies have not all come this long after it was asked
    // for gives up (timedOut); 0, the default, waits for the requests' own
    // time limits.
    void setDeadline(int ms);

    // Asks for `request` in place of everything asked before; `replies`
    // more replies or failures are awaited. True when the page shows this
    // very request, which then stays until its answer; else nothing counts
    // as shown from now on and the page empties its list.
    bool ask(const queryPageListByID &request, int replies = 1);
    // Asks for `request` beside what is asked now (another of the page's
    // lists, answered in the same load); one more reply is awaited.
    void askAlso(const queryPageListByID &request);
    // More replies are awaited in the same load: requests its first
    // replies led to (the lists a list of groups names).
    void expectMore(int replies);
    // The replies still awaited will never come: the page dropped the client
    // that would have brought them.
    void abandon();
    // The page is done with the load (it put its answer in place, or gave
    // it up).
    void end();

    bool isAsked(const queryPageListByID &request) const;
    // The first request asked for now.
    const queryPageListByID &asked() const;

    // A reply to `request` came. True when it answers what is asked now:
    // the page may show it, and it is remembered as its list's answer.
    bool answer(const queryPageListByID &request);
    // The answer `list` (one of the page's lists) got since it was asked
    // for; null while it has none.
    const queryPageListByID *answerFor(const QString &list = QString()) const;
    // The request `request` failed.
    Failure replyFailed(const queryPageListByID &request);
    // The load asked for now failed as a whole (no single reply says so).
    Failure loadFailed();

    // The page shows `request`'s answer now, or nothing.
    void show(const queryPageListByID &request);
    void clear();
    bool isShown(const queryPageListByID &request) const;
    // The list shown is one asked for now.
    bool showsAsked() const;

    // Replies of the load are still awaited.
    bool isAwaiting() const { return awaited > 0; }
    // Asked for, and neither ended by the page nor given up.
    bool isUnderWay() const { return underWay; }

signals:
    // The deadline passed with replies still awaited; the load has ended and
    // what it awaited will never count.
    void timedOut();

private:
    void countReply();
    Failure failure();
    void onDeadline();

    QVector<queryPageListByID> askedNow;
    QHash<QString, queryPageListByID> answers;
    queryPageListByID shown;
    bool hasShown = false;
    int awaited = 0;
    bool underWay = false;
    QTimer *deadline;
};
