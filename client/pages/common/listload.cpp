/*
 * Tracks a page's load as separate facts: the requests asked for, the request shown and the number
 * of replies due. ask() starts a load, answer() or replyFailed() takes each reply, and end()
 * closes it. Requests are compared by value, which is how a late reply is told from a wanted one.
 */
#include "client/pages/common/listload.h"

#include <QTimer>

ListLoad::ListLoad(QObject *parent)
    : QObject(parent)
    , deadline(new QTimer(this))
{
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, &ListLoad::onDeadline);
}

void ListLoad::setDeadline(int ms)
{
    deadline->setInterval(ms);
}

bool ListLoad::ask(const queryPageListByID &request, int replies)
{
    askedNow.clear();
    askedNow << request;
    answers.clear();
    // Added, not reset, because replies to an earlier ask still arrive and are counted. Asking
    // twice before a reply gives 2; the late reply makes it 1, the wanted one 0.
    awaited += replies;
    underWay = true;
    if (deadline->interval() > 0)
        deadline->start();
    const bool keep = isShown(request);
    if (!keep)
        clear();
    return keep;
}

void ListLoad::askAlso(const queryPageListByID &request)
{
    askedNow << request;
    expectMore(1);
}

void ListLoad::expectMore(int replies)
{
    awaited += replies;
}

void ListLoad::abandon()
{
    awaited = 0;
    deadline->stop();
}

void ListLoad::end()
{
    underWay = false;
    deadline->stop();
}

bool ListLoad::isAsked(const queryPageListByID &request) const
{
    return askedNow.contains(request);
}

const queryPageListByID &ListLoad::asked() const
{
    static const queryPageListByID none;
    return askedNow.isEmpty() ? none : askedNow.first();
}

void ListLoad::countReply()
{
    // The check keeps the count from going below zero when a reply comes after abandon(). Reaching
    // 0 stops the timer, but the load stays under way until end().
    if (awaited > 0 && --awaited == 0)
        deadline->stop();
}

bool ListLoad::answer(const queryPageListByID &request)
{
    countReply();
    if (!isAsked(request))
        return false;
    answers.insert(request.list, request);
    return true;
}

const queryPageListByID *ListLoad::answerFor(const QString &list) const
{
    const auto it = answers.constFind(list);
    return it != answers.constEnd() ? &*it : nullptr;
}

ListLoad::Failure ListLoad::replyFailed(const queryPageListByID &request)
{
    countReply();
    return isAsked(request) ? failure() : Failure::Ignored;
}

ListLoad::Failure ListLoad::loadFailed()
{
    return failure();
}

ListLoad::Failure ListLoad::failure()
{
    // With A and B asked together and A shown, a failure of B also keeps A.
    if (showsAsked())
        return Failure::KeepShown;
    clear();
    return Failure::Cleared;
}

void ListLoad::show(const queryPageListByID &request)
{
    shown = request;
    hasShown = true;
}

void ListLoad::clear()
{
    hasShown = false;
}

bool ListLoad::isShown(const queryPageListByID &request) const
{
    return hasShown && shown == request;
}

bool ListLoad::showsAsked() const
{
    return hasShown && isAsked(shown);
}

void ListLoad::onDeadline()
{
    // The state is settled before the signal, so a handler may call ask() at once without its new
    // load being overwritten.
    awaited = 0;
    underWay = false;
    emit timedOut();
}
