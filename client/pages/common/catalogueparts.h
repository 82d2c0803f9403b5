#pragma once

#include "client/server/serverrecords.h"

#include <QString>
#include <QVector>

class QLabel;
class QWidget;

// Pieces shared by the catalogue pages: those that list cards by category
// (the all-apps and driver pages) and those with one box per group (the home
// page and the group overview).
namespace CatalogueParts {

// The look of the chosen category button.
extern const QString selectedButtonStyle;

// A plain widget with an object name, for style sheets and tests.
QWidget *namedWidget(QWidget *parent, const char *name);

// No spacing and no margins.
template<typename Layout>
Layout *tight(Layout *layout)
{
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Deletes every child of `container` (the old cards) and its layout.
void clearContainer(QWidget *container);

// Fills the emptied `container` with a centred grey "无结果"
// ("noResult_label").
void showNoResult(QWidget *container);

// Why a load failed, in the user's words, from the failure's code (Qt's
// network error values, as the REST client reports them): the server
// answered with an HTTP error status (Qt's content and server errors), or it
// gave no HTTP answer (a connection, proxy or protocol error, a time-out).
// The page's base retries.
QString loadFailureText(int code);
// Qt's time-out error: a load that got no answer in time.
constexpr int kNoAnswerCode = 4;
// A failure whose cause the page was not told.
constexpr int kUnknownFailureCode = -1;

// Fills the emptied `container` with a centred grey line saying why its
// load failed ("loadFailure_label"); a page shows it where its list would
// be while nothing of that list is shown.
void showLoadFailure(QWidget *container, int code);

// A one-line note, hidden until a page shows it beside what it keeps shown
// after a reload failed ("loadFailureNote_label").
QLabel *makeFailureNote(QWidget *parent);
void showFailureNote(QLabel *note, int code);

// The first of `groups` with the id `groupId` (compared exactly); null when
// there is none.
const APPGROUP *findGroup(const QVector<APPGROUP> &groups, const QString &groupId);

} // namespace CatalogueParts
