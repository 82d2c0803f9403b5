/*
 * Turns lists of app records into grids of cards, spread over event-loop turns. Each add() appends
 * a job and starts a zero-interval single-shot timer; buildSome() then works on the front job
 * until the turn's limits are reached, and restarts the timer while jobs remain. A job's cards
 * stay unplaced until the last one is made; then one layout takes them all and the job leaves the
 * queue.
 */
#include "client/pages/home/cardgridqueue.h"

#include "client/pages/common/appbox.h"
#include "client/widgets/hotappform.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QTimer>

namespace {

// Time for cards in one turn; the rest of the turn is left to input,
// painting and the replies still to come.
const qint64 kTurnBudgetNs = 8 * 1000 * 1000;
// A cap as well, so a fast machine still interleaves its sections with
// painting and user input.
const int kMostCardsPerTurn = 6;

} // namespace

CardGridQueue::CardGridQueue(MakeCard makeCard, QObject *parent)
    : QObject(parent)
    , makeCard(std::move(makeCard))
    , turn(new QTimer(this))
{
    turn->setSingleShot(true);
    turn->setInterval(0);
    connect(turn, &QTimer::timeout, this, &CardGridQueue::buildSome);
}

CardGridQueue::~CardGridQueue()
{
    clear();
}

void CardGridQueue::add(AppBox *box, const QVector<APPDETAILS> &apps, int columns, int spacing)
{
    Job job;
    job.box = box;
    job.apps = apps;
    // At least one column, since makeNextCard() and layOut() divide by this number.
    job.columns = qMax(1, columns);
    job.spacing = qMax(0, spacing);
    jobs.push_back(std::move(job));
    turn->start();
}

bool CardGridQueue::isQueued(const AppBox *box) const
{
    for (const Job &job : jobs) {
        if (job.box == box)
            return true;
    }
    return false;
}

void CardGridQueue::clear()
{
    // No drained() follows a clear: only buildSome() emits it, and its timer is stopped here.
    turn->stop();
    for (Job &job : jobs)
        dropCards(job);
    jobs.clear();
}

void CardGridQueue::buildSome()
{
    QElapsedTimer spent;
    spent.start();
    int made = 0;
    // The time is checked between cards, so a slow card overruns the budget rather than being cut
    // short.
    while (!jobs.empty() && made < kMostCardsPerTurn && spent.nsecsElapsed() < kTurnBudgetNs) {
        Job &job = jobs.front();
        if (job.box && job.cards.size() < job.apps.size()) {
            makeNextCard(job);
            ++made;
        }
        // A job without apps comes straight here and gets an empty grid; one whose section has
        // been destroyed is dropped without a layout.
        if (!job.box || job.cards.size() == job.apps.size()) {
            if (job.box)
                layOut(job);
            jobs.pop_front();
        }
    }
    if (jobs.empty())
        emit drained();
    else
        turn->start();
}

void CardGridQueue::makeNextCard(Job &job)
{
    const int i = job.cards.size();
    const int n = job.apps.size();
    const int c = job.columns;
    HotAppForm *card = makeCard(job.apps.at(i), job.box->content());
    // The cards of the last row have no line under them.
    const int lastRow = n % c ? n - n % c : n - c;
    // With 3 columns, 7 apps give a lastRow of 6 and 6 apps give 3, so a full last row counts as
    // well as a partial one.
    if (i >= lastRow)
        card->hideSplitLine();
    job.cards.append(card);
}

void CardGridQueue::layOut(Job &job)
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(job.spacing);
    for (int i = 0; i < job.cards.size(); ++i) {
        if (job.cards.at(i))
            grid->addWidget(job.cards.at(i), i / job.columns, i % job.columns);
    }
    job.box->setContentLayout(grid);
}

void CardGridQueue::dropCards(Job &job)
{
    // A card destroyed elsewhere has left a null pointer here, and deleting null does nothing.
    for (const QPointer<HotAppForm> &card : job.cards)
        delete card.data();
    job.cards.clear();
}
